// The NEC decoder on tables of interval arrays as the IR capture reports
// them, and the joining of the capture's deliveries into codes.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "nec.h"

namespace {

using Intervals = std::vector<int>;

// A frame's intervals after the gap: each nominal length (562.5 µs as 562
// or 563 alternately, as a receiver rounds) passed through skew.
Intervals frame(uint32_t bits, int gap, const std::function<int(int index, int nominal)>& skew)
{
    std::vector<int> nominal = {9000, 4500};
    // Nominal lengths start with the 9000 µs leader mark and the 4500 µs leader space, so the
    // skew's index 0 is the leader mark; the gap is never passed through skew.
    for (int bit = 0; bit < 32; bit++) {
        nominal.push_back(bit % 2 ? 563 : 562);
        // Bits go out low bit first, each as a mark and then a space of 1687 for a one or 562 for
        // a zero; with the leader and the final mark that makes 67 nominal lengths, and 68 entries
        // once the gap is added.
        nominal.push_back((bits >> bit) & 1 ? 1687 : 562);
    }
    // The final mark closes the last bit's space, which would otherwise have no end.
    nominal.push_back(562);
    Intervals out = {gap};
    for (size_t i = 0; i < nominal.size(); i++)
        out.push_back(skew(static_cast<int>(i), nominal[i]));
    return out;
}

// The skew that leaves every length at its nominal value.
int exact(int, int nominal) { return nominal; }

// The 32 bits of address, command and their complements.
uint32_t necBits(int address, int addressCheck, int command, int commandCheck)
{
    // The address goes in the low byte, so it is sent first; kPlain works out to 0xF708FB04, each
    // check byte being the complement of the byte before it.
    return static_cast<uint32_t>(address) | static_cast<uint32_t>(addressCheck) << 8 |
           static_cast<uint32_t>(command) << 16 | static_cast<uint32_t>(commandCheck) << 24;
}

struct DecodeCase {
    const char* name;
    Intervals intervals;
    const char* expected;
};

// Lets a failing parameter print as its case name.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.name; }

class NecDecoder : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NecDecoder, DescribesTheCode)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(tool::describeNec(tool::decodeNec(c.intervals)), c.expected);
}

// Pads with zero entries, as unused slots after the frame; unused_entries_after grows the 68
// entries to 80.
Intervals withZeros(Intervals v, size_t size)
{
    v.resize(size, 0);
    return v;
}

// The index counts the gap as 0, so 2 is the leader space, 19 is bit 8's mark and 20 is bit 8's
// space; 1100 there is neither a short nor a long space, and index 5 is bit 1's mark.
Intervals changed(Intervals v, size_t index, int value)
{
    v[index] = value;
    return v;
}

const uint32_t kPlain = necBits(0x04, 0xFB, 0x08, 0xF7);

// At 24 % a short space becomes 562*124/100 = 696 and a long one 2091, and at 76 % they become 427
// and 1282, all still decoded; 30 % is refused.
INSTANTIATE_TEST_SUITE_P(
    Tables, NecDecoder,
    ::testing::Values(
        DecodeCase{"clean", frame(kPlain, 100000, exact), "NEC address=0x04 command=0x08"},
        DecodeCase{"clean_all_ones_command", frame(necBits(0x00, 0xFF, 0xFF, 0x00), 50000, exact),
                   "NEC address=0x00 command=0xff"},
        DecodeCase{"extended_address", frame(necBits(0x34, 0x12, 0x08, 0xF7), 50000, exact),
                   "NEC address=0x1234 command=0x08"},
        DecodeCase{"unused_entries_after", withZeros(frame(kPlain, 100000, exact), 80),
                   "NEC address=0x04 command=0x08"},
        DecodeCase{"skewed_long_by_24_percent",
                   frame(kPlain, 100000, [](int, int n) { return n * 124 / 100; }), "NEC address=0x04 command=0x08"},
        DecodeCase{"skewed_short_by_24_percent",
                   frame(kPlain, 100000, [](int, int n) { return n * 76 / 100; }), "NEC address=0x04 command=0x08"},
        DecodeCase{"skewed_both_ways_in_turn",
                   frame(kPlain, 100000, [](int i, int n) { return i % 2 ? n * 80 / 100 : n * 120 / 100; }),
                   "NEC address=0x04 command=0x08"},
        DecodeCase{"skewed_by_30_percent", frame(kPlain, 100000, [](int, int n) { return n * 130 / 100; }),
                   "unknown"},
        DecodeCase{"gap_at_the_windows_end", frame(kPlain, 9999999, exact), "NEC address=0x04 command=0x08"},
        DecodeCase{"gap_of_zero_after_a_wrap", frame(kPlain, 0, exact), "NEC address=0x04 command=0x08"},
        DecodeCase{"broken_bit_space", changed(frame(kPlain, 100000, exact), 20, 1100), "unknown"},
        DecodeCase{"broken_bit_mark", changed(frame(kPlain, 100000, exact), 19, 1687), "unknown"},
        DecodeCase{"broken_leader_space", changed(frame(kPlain, 100000, exact), 2, 3000), "unknown"},
        DecodeCase{"no_final_mark", [] {
                       Intervals v = frame(kPlain, 100000, exact);
                       // Dropping the final mark leaves 67 entries.
                       v.pop_back();
                       return v;
                   }(),
                   "unknown"},
        DecodeCase{"an_edge_too_many", [] {
                       Intervals v = frame(kPlain, 100000, exact);
                       // One more entry than a frame has, 69 in all.
                       v.push_back(562);
                       return v;
                   }(),
                   "unknown"},
        DecodeCase{"command_complement_disagrees", frame(necBits(0x04, 0xFB, 0x08, 0xF6), 100000, exact),
                   "unknown"},
        DecodeCase{"repeat", Intervals{108000, 9000, 2250, 562}, "NEC repeat"},
        DecodeCase{"repeat_skewed", Intervals{40000, 10500, 1800, 650, 0, 0}, "NEC repeat"},
        DecodeCase{"repeat_without_final_mark", Intervals{40000, 9000, 2250}, "unknown"},
        DecodeCase{"repeat_space_too_long", Intervals{40000, 9000, 3000, 562}, "unknown"},
        DecodeCase{"negative_interval", changed(frame(kPlain, 100000, exact), 5, -562), "unknown"},
        DecodeCase{"nothing", Intervals{}, "unknown"},
        DecodeCase{"only_the_gap", Intervals{3000000, 0, 0}, "unknown"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(NecDecoder, ReportsTheFieldsApart)
{
    // A gap of 1 shows the gap's length plays no part in the fields.
    const tool::NecCode plain = tool::decodeNec(frame(kPlain, 1, exact));
    EXPECT_EQ(plain.kind, tool::NecCode::kFrame);
    EXPECT_EQ(plain.address, 0x04);
    EXPECT_FALSE(plain.extended);
    EXPECT_EQ(plain.command, 0x08);
    // 0x12 is not the complement of 0x34, so the two bytes are read as one 16-bit address with
    // 0x12 as its high byte.
    const tool::NecCode extended = tool::decodeNec(frame(necBits(0x34, 0x12, 0x08, 0xF7), 1, exact));
    EXPECT_TRUE(extended.extended);
    EXPECT_EQ(extended.address, 0x1234);
}

// Splits a stream of intervals as the capture delivers it: after an
// interval longer than 3 ms (the quiet that ends a delivery comes before
// the next edge), or after 51 entries.
std::vector<Intervals> deliveries(const Intervals& stream)
{
    // For a frame of 68 entries with a 100000 gap this yields {100000}, {9000}, then 4500 with the
    // next 50 entries, and the last 15, each padded with zeros to 51.
    std::vector<Intervals> out(1);
    for (size_t i = 0; i < stream.size(); i++) {
        // The i > 0 test keeps the first entry from opening an empty delivery ahead of it.
        if (i > 0 && (stream[i] > 3000 || out.back().size() == 51))
            out.emplace_back();
        out.back().push_back(stream[i]);
    }
    for (Intervals& d : out)
        d.resize(51, 0);
    return out;
}

TEST(CodeJoiner, JoinsDeliveriesIntoCodes)
{
    struct Case {
        const char* name;
        Intervals stream;
        std::vector<std::string> codes;  // as described, in order, the last flushed
    };
    // The second frame follows the first's final mark after a 40000 µs gap.
    Intervals two = frame(kPlain, 100000, exact);
    const Intervals second = frame(necBits(0x01, 0xFE, 0x02, 0xFD), 40000, exact);
    two.insert(two.end(), second.begin(), second.end());
    Intervals frameAndRepeats = frame(kPlain, 100000, exact);
    for (int i = 0; i < 2; i++)
        frameAndRepeats.insert(frameAndRepeats.end(), {40000, 9000, 2250, 562});
    // Three short intervals that make no code; the 30000 µs gap of the frame after them ends them.
    Intervals noiseThenFrame = {20000, 100, 200, 300};
    const Intervals after = frame(kPlain, 30000, exact);
    noiseThenFrame.insert(noiseThenFrame.end(), after.begin(), after.end());

    const std::vector<Case> cases = {
        {"one_frame", frame(kPlain, 100000, exact), {"NEC address=0x04 command=0x08"}},
        {"two_frames", two, {"NEC address=0x04 command=0x08", "NEC address=0x01 command=0x02"}},
        {"frame_and_repeats", frameAndRepeats, {"NEC address=0x04 command=0x08", "NEC repeat", "NEC repeat"}},
        {"noise_ended_by_the_next_code", noiseThenFrame, {"unknown", "NEC address=0x04 command=0x08"}},
        {"noise_flushed", {20000, 100, 200}, {"unknown"}},
        {"a_gap_alone", {3000000}, {}},
    };
    for (const Case& c : cases) {
        // A new joiner for each case, so nothing is left over from the last one.
        tool::CodeJoiner joiner;
        std::vector<std::string> codes;
        for (const Intervals& d : deliveries(c.stream)) {
            for (const Intervals& code : joiner.add(d.data(), d.size()))
                codes.push_back(tool::describeNec(tool::decodeNec(code)));
        }
        // Whatever is still held when the stream ends, such as noise or a frame with no gap after
        // it; a lone gap leaves nothing.
        const Intervals rest = joiner.flush();
        if (!rest.empty())
            codes.push_back(tool::describeNec(tool::decodeNec(rest)));
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_FALSE(joiner.pending()) << c.name;
    }
}

}  // namespace
