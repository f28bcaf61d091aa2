// gvn's one rule for the numbers it is given: decimal digits (or 0x and
// hex digits), any count of leading zeros, any length, the value checked
// against the range however long the text; no sign, no blank.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>

#include <ostream>
#include <string>

#include "args.h"

namespace {

struct NumberCase {
    std::string text;
    long min, max;
    bool taken;
    long value = 0;
};

std::string hex(unsigned long n)
{
    char text[32];
    snprintf(text, sizeof text, "0x%lx", n);
    return text;
}

std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << '"' << c.text << '"'; }

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, TakenOrRefusedAsTheRuleSays)
{
    const NumberCase& c = GetParam();
    long value = -12345;
    EXPECT_EQ(tool::parseNumber(c.text, c.min, c.max, &value), c.taken);
    EXPECT_EQ(value, c.taken ? c.value : -12345) << "a refusal leaves the value alone";
}

INSTANTIATE_TEST_SUITE_P(
    Taken, Numbers,
    ::testing::Values(NumberCase{"11", 0, 50, true, 11}, NumberCase{"0", 0, 50, true, 0},
                      NumberCase{"000", 0, 50, true, 0}, NumberCase{"010", 0, 50, true, 10},  // not octal
                      NumberCase{"0000000000000000000000000000000000000011", 0, 50, true, 11},
                      NumberCase{"0x0b", 0, 50, true, 11}, NumberCase{"0X0B", 0, 50, true, 11},
                      NumberCase{"0x00000000000000000000000000000000000b", 0, 50, true, 11},
                      NumberCase{"50", 0, 50, true, 50},
                      NumberCase{"1000000000", 1, 1000000000, true, 1000000000},
                      // long's own top, 32 or 64 bits wide as the machine has it.
                      NumberCase{std::to_string(LONG_MAX), 0, LONG_MAX, true, LONG_MAX},
                      NumberCase{hex(LONG_MAX), 0, LONG_MAX, true, LONG_MAX}));

INSTANTIATE_TEST_SUITE_P(
    Refused, Numbers,
    ::testing::Values(
        NumberCase{"51", 0, 50, false}, NumberCase{"0", 1, 50, false},
        NumberCase{"1000000001", 1, 1000000000, false},
        NumberCase{"00000000000000000000000000000000000051", 0, 50, false},
        NumberCase{"99999999999999999999999999999999999999", 0, 1000000000, false},
        // 2^64 + 11 and 2^63 + 11: 11, or below 0, had they wrapped.
        NumberCase{"18446744073709551627", 0, 50, false}, NumberCase{"9223372036854775819", 0, 50, false},
        NumberCase{"0x1000000000000000b", 0, 50, false},
        NumberCase{std::to_string(static_cast<unsigned long>(LONG_MAX) + 1), 0, LONG_MAX, false},
        NumberCase{hex(static_cast<unsigned long>(LONG_MAX) + 1), 0, LONG_MAX, false},
        NumberCase{"+1", 0, 50, false}, NumberCase{"-1", 0, 50, false}, NumberCase{" 1", 0, 50, false},
        NumberCase{"1 ", 0, 50, false}, NumberCase{"1\n", 0, 50, false}, NumberCase{"", 0, 50, false},
        NumberCase{"0x", 0, 50, false}, NumberCase{"0x+1", 0, 50, false}, NumberCase{"00x1", 0, 50, false},
        NumberCase{"1x", 0, 50, false}, NumberCase{"1e1", 0, 50, false}, NumberCase{"0b1", 0, 50, false},
        NumberCase{"b", 0, 50, false}, NumberCase{"\xd9\xa3", 0, 50, false}));

}  // namespace
