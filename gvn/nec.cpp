/*
 * Decodes NEC infrared frames and repeat codes from captured intervals and joins the capture's
 * deliveries into whole codes. decodeNec strips trailing zeros, skips the leading gap, matches the
 * leader, reads 32 mark/space pairs least significant bit first and requires the command byte and
 * its complement to agree. CodeJoiner::add decodes after every appended interval, so a code ends
 * as soon as it decodes.
 */
#include "nec.h"

#include <stdint.h>
#include <stdio.h>

namespace tool {

namespace {

// Nominal lengths in tenths of a microsecond, so 562.5 µs is exact.
const int64_t kLeaderMark = 90000;
const int64_t kLeaderSpace = 45000;
const int64_t kRepeatSpace = 22500;
const int64_t kBitMark = 5625;
const int64_t kZeroSpace = 5625;
const int64_t kOneSpace = 16875;
const size_t kFrameIntervals = 2 + 64 + 1;
const size_t kRepeatIntervals = 3;

// Within 25% of nominal.
bool near(int interval, int64_t nominal)
{
    // Comparing 4 × tenths with 3 × and 5 × nominal stays in integers: for kBitMark 5625, 422 µs
    // gives 16880 ≥ 16875 and passes, 421 µs gives 16840 and fails.
    const int64_t tenths = static_cast<int64_t>(interval) * 10;
    return interval > 0 && tenths * 4 >= nominal * 3 && tenths * 4 <= nominal * 5;
}

}  // namespace

NecCode decodeNec(const std::vector<int>& intervals)
{
    NecCode code;
    size_t used = intervals.size();
    while (used > 1 && intervals[used - 1] == 0)
        used--;
    if (used < 2)
        return code;
    const int* timing = intervals.data() + 1;  // the code's own intervals
    const size_t count = used - 1;

    if (count == kRepeatIntervals && near(timing[0], kLeaderMark) && near(timing[1], kRepeatSpace) &&
        near(timing[2], kBitMark)) {
        code.kind = NecCode::kRepeat;
        return code;
    }
    if (count != kFrameIntervals || !near(timing[0], kLeaderMark) || !near(timing[1], kLeaderSpace) ||
        !near(timing[kFrameIntervals - 1], kBitMark))
        return code;
    uint32_t bits = 0;
    for (int bit = 0; bit < 32; bit++) {
        const int mark = timing[2 + 2 * bit];
        const int space = timing[3 + 2 * bit];
        if (!near(mark, kBitMark))
            return code;
        if (near(space, kOneSpace))
            bits |= uint32_t{1} << bit;
        else if (!near(space, kZeroSpace))
            return code;
    }
    const int address = bits & 0xFF;
    const int addressCheck = (bits >> 8) & 0xFF;
    const int command = (bits >> 16) & 0xFF;
    const int commandCheck = (bits >> 24) & 0xFF;
    if ((command ^ commandCheck) != 0xFF)
        return code;
    code.kind = NecCode::kFrame;
    code.command = command;
    // When the second byte is not the complement it is the high address byte: bytes 0x34, 0x12
    // give 0x1234.
    code.extended = (address ^ addressCheck) != 0xFF;
    code.address = code.extended ? address | addressCheck << 8 : address;
    return code;
}

std::string describeNec(const NecCode& code)
{
    char text[64];
    switch (code.kind) {
    case NecCode::kFrame:
        snprintf(text, sizeof text,
                 code.extended ? "NEC address=0x%04x command=0x%02x" : "NEC address=0x%02x command=0x%02x",
                 code.address, code.command);
        return text;
    case NecCode::kRepeat: return "NEC repeat";
    case NecCode::kUnknown: break;
    }
    return "unknown";
}

std::vector<std::vector<int>> CodeJoiner::add(const int* intervals, size_t count)
{
    std::vector<std::vector<int>> codes;
    while (count > 0 && intervals[count - 1] == 0)
        count--;
    for (size_t i = 0; i < count; i++) {
        const int interval = intervals[i];
        // A long interval, or the first one seen, hands over any code under way and starts a new
        // code with that interval as its gap.
        if (interval >= kCodeGap || code_.empty()) {
            if (pending())
                codes.push_back(flush());
            // Not assigned from a one-element list, whose inlined copy
            // GCC 14 takes for a read past the list (-Warray-bounds).
            code_.clear();
            code_.push_back(interval);
            continue;
        }
        code_.push_back(interval);
        if (decodeNec(code_).kind != NecCode::kUnknown)
            codes.push_back(flush());
    }
    return codes;
}

std::vector<int> CodeJoiner::flush()
{
    std::vector<int> code;
    code.swap(code_);
    // A code holding only its gap counts as none.
    return code.size() > 1 ? code : std::vector<int>{};
}

}  // namespace tool
