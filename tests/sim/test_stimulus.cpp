// What the virtual board's programs are given from outside: the stimulus
// options as parsed, NEC frames as timed, the changes on the virtual clock;
// and the board options the programs share.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "sim_options.h"
#include "stimulus.h"

using sim_test::BoardTest;

namespace {

struct ParseCase {
    const char* option;  // input, nec, ir-pulses, i2c-device
    const char* text;
    bool accepted;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c)
{
    return os << "--" << c.option << " " << c.text;
}

std::string parse(const ParseCase& c, sim::Stimulus* s, sim::I2cDeviceStimulus* d)
{
    const std::string option = c.option;
    if (option == "input")
        return sim::parseInputStimulus(c.text, s);
    if (option == "nec")
        return sim::parseNecStimulus(c.text, s);
    if (option == "ir-pulses")
        return sim::parseIrPulsesStimulus(c.text, s);
    return sim::parseI2cDeviceStimulus(c.text, d);
}

class StimulusTexts : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StimulusTexts, AcceptedOrRefusedWithTheirOptionsName)
{
    const ParseCase& c = GetParam();
    sim::Stimulus s;
    sim::I2cDeviceStimulus d;
    const std::string error = parse(c, &s, &d);
    if (c.accepted)
        EXPECT_EQ(error, "");
    else
        EXPECT_EQ(error.rfind(std::string("--") + c.option + " needs ", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Options, StimulusTexts,
    ::testing::Values(ParseCase{"input", "11:1@50,0@80", true}, ParseCase{"input", "0x0b:1@0x10", true},
                      ParseCase{"input", "11:2@50", false}, ParseCase{"input", "51:1@50", false},
                      ParseCase{"input", "11:1@", false}, ParseCase{"input", "11", false},
                      ParseCase{"input", "11:1@50,", false}, ParseCase{"nec", "0x04:0x08@100", true},
                      ParseCase{"nec", "0x1234:255@0", true}, ParseCase{"nec", "4:256@0", false},
                      ParseCase{"nec", "4@100:8", false}, ParseCase{"nec", "0x10000:1@0", false},
                      ParseCase{"ir-pulses", "@5:9000,4500,562", true},
                      ParseCase{"ir-pulses", "5:9000", false}, ParseCase{"ir-pulses", "@5:0", false},
                      ParseCase{"ir-pulses", "@5:", false}, ParseCase{"i2c-device", "1:0x48", true},
                      ParseCase{"i2c-device", "1:0x48:0A0B0C", true},
                      ParseCase{"i2c-device", "1:0x48:0A0", false}, ParseCase{"i2c-device", "1:0x78", false},
                      ParseCase{"i2c-device", "1:0x48:zz", false},
                      ParseCase{"i2c-device", "0x100:0x48", false}));

TEST(StimulusValues, ParsedIntoTimesLevelsAndRegisters)
{
    sim::Stimulus s;
    ASSERT_EQ(sim::parseInputStimulus("0x0b:1@50,0@80", &s), "");
    EXPECT_EQ(s.pin, 11);
    ASSERT_EQ(s.changes.size(), 2u);
    EXPECT_EQ(s.changes[0].time, 50000);
    EXPECT_EQ(s.changes[0].level, 1);
    EXPECT_EQ(s.changes[1].time, 80000);
    EXPECT_EQ(s.changes[1].level, 0);

    ASSERT_EQ(sim::parseIrPulsesStimulus("@7:100,200", &s), "");
    EXPECT_EQ(s.pin, 50);
    EXPECT_EQ(s.start, 7000);
    EXPECT_EQ(s.gaps, (std::vector<int64_t>{100, 200}));

    sim::I2cDeviceStimulus d;
    ASSERT_EQ(sim::parseI2cDeviceStimulus("1:0x48:0A0bFF", &d), "");
    EXPECT_EQ(d.bus, 1);
    EXPECT_EQ(d.address, 0x48);
    EXPECT_EQ(d.registers, (std::vector<uint8_t>{0x0A, 0x0B, 0xFF}));
}

// The bit a frame's gaps carry at position bit (0: the first after the
// leader), read back from its space.
int frameBit(const std::vector<int64_t>& gaps, int bit) { return gaps[2 + 2 * bit + 1] > 1000 ? 1 : 0; }

TEST(NecFrames, LeaderBitsLeastSignificantFirstAndFinalMark)
{
    struct Case {
        int address, command;
        uint32_t bits;  // the 32 bits the frame carries, bit 0 first
    };
    for (const Case& c :
         {Case{0x04, 0x08, 0xF708FB04u}, Case{0x00, 0xFF, 0x00FFFF00u}, Case{0x1234, 0x01, 0xFE011234u}}) {
        const std::vector<int64_t> gaps = sim::necFrameGaps(c.address, c.command);
        ASSERT_EQ(gaps.size(), 67u);
        EXPECT_EQ(gaps[0], 9000);
        EXPECT_EQ(gaps[1], 4500);
        EXPECT_EQ(gaps[66], 562);
        uint32_t bits = 0;
        for (int bit = 0; bit < 32; bit++) {
            EXPECT_EQ(gaps[2 + 2 * bit], 562);
            bits |= static_cast<uint32_t>(frameBit(gaps, bit)) << bit;
        }
        EXPECT_EQ(bits, c.bits) << std::hex << c.address << ":" << c.command;
    }
}

TEST_F(BoardTest, StimuliChangeTheLinesAtTheirTimes)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Orange Pi Zero"));
    const int line = b.headerGPIO(11);
    const int ir = b.headerGPIO(50);
    ASSERT_GE(line, 0);
    ASSERT_EQ(ir, 363);
    sim::Stimulus input, pulses;
    ASSERT_EQ(sim::parseInputStimulus("11:1@50,0@80", &input), "");
    ASSERT_EQ(sim::parseIrPulsesStimulus("@10:1000,2000", &pulses), "");
    const int64_t start = b.now();
    sim::scheduleStimuli(b, {input, pulses});
    EXPECT_EQ(b.scheduledChanges(), 5);
    EXPECT_EQ(b.level(ir), 1);  // idle high

    struct Expected {
        int64_t at;  // microseconds from the start
        int line, ir;
    };
    for (const Expected& e : {Expected{9999, 0, 1}, Expected{10000, 0, 0}, Expected{11000, 0, 1},
                              Expected{13000, 0, 0}, Expected{50000, 1, 0}, Expected{80000, 0, 0}}) {
        b.advanceTo(start + e.at);
        EXPECT_EQ(b.level(line), e.line) << "at " << e.at;
        EXPECT_EQ(b.level(ir), e.ir) << "at " << e.at;
    }
    EXPECT_EQ(b.scheduledChanges(), 0);
}

TEST_F(BoardTest, HeaderPinsNumberedAsTheKernelMovedThem)
{
    sim::VirtualBoard& b =
        install(sim::VirtualBoard::make().board("Raspberry Pi").gpiochip("pinctrl-bcm2835", 512, 54));
    EXPECT_EQ(b.headerGPIO(24), 520);
    EXPECT_EQ(b.headerGPIO(1), -1);
    EXPECT_EQ(b.headerGPIO(50), -1);
    EXPECT_EQ(b.headerGPIO(51), -1);
}

// The shared options: applied in order, the program's own handed over, the
// first refusal ending the parse.
TEST(SharedOptions, ParsedBesideAProgramsOwn)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;  // "" accepted
        int next;           // first argument after the options
        std::string own;    // the program's options as handed over
        bool fast;
    };
    const std::vector<Case> cases = {
        {{"--board", "Le potato", "--fast", "--", "x"}, "", 5, "", true},
        {{"--own=3", "--trace", "t", "text"}, "", 4, "own=3;", false},
        {{"--flag", "-x"}, "", 2, "flag=;", false},
        {{"--board", "Nothing"}, "unknown board \"Nothing\" (see --list-boards)", 0, "", false},
        {{"--own"}, "--own needs a value", 0, "", false},
        {{"--bogus"}, "unknown or ambiguous option --bogus", 0, "", false},
        {{"--gpiochip", "x:1"},
         "--gpiochip needs LABEL:BASE:NGPIO (decimal, up to 9 digits: BASE 0 or more, "
         "NGPIO 1 or more)",
         0,
         "",
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "program");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        sim::BoardBuilder builder = sim::VirtualBoard::make();
        sim::SharedOptions shared;
        std::string own;
        const sim::OptionsParse p =
            sim::parseSimOptions(static_cast<int>(args.size()), argv.data(), {{"own", true}, {"flag", false}},
                                 builder, shared, [&](int index, const std::string& value) {
                                     own += std::string(index == 0 ? "own" : "flag") + "=" + value + ";";
                                     return -1;
                                 });
        EXPECT_EQ(p.error, c.error) << c.args[0];
        if (c.error.empty()) {
            EXPECT_EQ(p.next, c.next) << c.args[0];
            EXPECT_EQ(own, c.own) << c.args[0];
            EXPECT_EQ(shared.fast, c.fast) << c.args[0];
        }
    }
}

}  // namespace
