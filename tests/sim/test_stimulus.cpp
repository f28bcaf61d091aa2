// What the virtual board's programs are given from outside: the stimulus
// options as parsed, NEC frames as timed, the changes on the virtual clock;
// and the board options the programs share.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "sim_options.h"
#include "stimulus.h"

using sim_test::BoardTest;

namespace {

// One row of the parse table: option picks the parser that parse() calls, text is what follows the
// option on a command line, and accepted says whether that parser must return an empty error.
struct ParseCase {
    const char* option;  // input, nec, ir-pulses, i2c-device
    const char* text;
    bool accepted;
};

// Lets gtest print a failing case as the command line would spell it, e.g. "--nec 4:256@0",
// instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const ParseCase& c)
{
    return os << "--" << c.option << " " << c.text;
}

// Sends the text to the parser for its option and returns that parser's error, "" when accepted;
// "input", "nec" and "ir-pulses" fill the Stimulus, and any other option name falls through to the
// I2C device parser, which fills d.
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

// A refused text must give an error that starts with "--OPTION needs ", naming the option it came
// from; the exact wording after that is not checked here.
TEST_P(StimulusTexts, AcceptedOrRefusedWithTheirOptionsName)
{
    const ParseCase& c = GetParam();
    sim::Stimulus s;
    sim::I2cDeviceStimulus d;
    // s and d are fresh for each case, so nothing one case parsed can make another pass.
    const std::string error = parse(c, &s, &d);
    // rfind(prefix, 0) can only match at position 0, so comparing it to 0 checks that the error
    // begins with the prefix.
    if (c.accepted)
        EXPECT_EQ(error, "");
    else
        EXPECT_EQ(error.rfind(std::string("--") + c.option + " needs ", 0), 0u) << error;
}

// Refusals include: level 2 for --input, pin 51 (pins run 0 to 50), NEC command 256 and address
// 0x10000 (past 16 bits), --ir-pulses without its leading '@' or with a zero or missing gap, I2C
// address 0x78 (past 0x77), an odd count of register hex digits, and a hex I2C bus.
INSTANTIATE_TEST_SUITE_P(
    Options, StimulusTexts,
    ::testing::Values(
        ParseCase{"input", "11:1@50,0@80", true}, ParseCase{"input", "0x0b:1@0x10", false},
        ParseCase{"input", "11:2@50", false}, ParseCase{"input", "51:1@50", false},
        ParseCase{"input", "11:1@", false}, ParseCase{"input", "11", false},
        ParseCase{"input", "11:1@50,", false}, ParseCase{"nec", "0x04:0x08@100", true},
        ParseCase{"nec", "0x1234:255@0", true}, ParseCase{"nec", "4:256@0", false},
        ParseCase{"nec", "4@100:8", false}, ParseCase{"nec", "0x10000:1@0", false},
        ParseCase{"ir-pulses", "@5:9000,4500,562", true}, ParseCase{"ir-pulses", "5:9000", false},
        ParseCase{"ir-pulses", "@5:0", false}, ParseCase{"ir-pulses", "@5:", false},
        ParseCase{"i2c-device", "1:0x48", true}, ParseCase{"i2c-device", "1:0x48:0A0B0C", true},
        ParseCase{"i2c-device", "1:0x48:0A0", false}, ParseCase{"i2c-device", "1:0x78", false},
        ParseCase{"i2c-device", "1:0x48:zz", false}, ParseCase{"i2c-device", "0x100:0x48", false},
        // One rule for every number: decimal digits, leading zeros
        // as many as given, nothing past the range however long;
        // hex only for an I2C address and NEC's address and command.
        ParseCase{"input", "0011:01@00000000000000000050,0@0080", true},
        ParseCase{"input", "11:1@0x10", false}, ParseCase{"input", "0x0b:1@50", false},
        ParseCase{"input", "11:001@50", true}, ParseCase{"input", "11:1@86400001", false},
        ParseCase{"input", "11:1@99999999999999999999999", false}, ParseCase{"input", "11:1@+50", false},
        ParseCase{"input", "11:1@ 50", false}, ParseCase{"input", "00000000000000000000050:1@5", true},
        ParseCase{"input", "00000000000000000000051:1@5", false},
        ParseCase{"nec", "00004:0008@0000100", true}, ParseCase{"nec", "0x0004:0x0008@100", true},
        ParseCase{"nec", "4:8@0x64", false}, ParseCase{"nec", "4:99999999999999999999999@100", false},
        ParseCase{"ir-pulses", "@0005:0009000,000562", true}, ParseCase{"ir-pulses", "@5:0x10", false},
        ParseCase{"ir-pulses", "@0x5:100", false},
        ParseCase{"ir-pulses", "@5:99999999999999999999999", false},
        ParseCase{"i2c-device", "0001:0x0048", true}, ParseCase{"i2c-device", "1:072", true},
        ParseCase{"i2c-device", "0x1:0x48", false},
        ParseCase{"i2c-device", "1:99999999999999999999999", false},
        ParseCase{"i2c-device", "99999999999999999999999:0x48", false}));

// One parse per form, checking the fields it fills: times given in milliseconds are kept in
// microseconds, so "@0050" becomes 50000.
TEST(StimulusValues, ParsedIntoTimesLevelsAndRegisters)
{
    sim::Stimulus s;
    ASSERT_EQ(sim::parseInputStimulus("011:1@0050,0@80", &s), "");
    EXPECT_EQ(s.pin, 11);
    ASSERT_EQ(s.changes.size(), 2u);
    EXPECT_EQ(s.changes[0].time, 50000);
    EXPECT_EQ(s.changes[0].level, 1);
    EXPECT_EQ(s.changes[1].time, 80000);
    EXPECT_EQ(s.changes[1].level, 0);

    // The same s is parsed again; an --ir-pulses text names no pin, and the parser sets pin 50
    // itself. "@7" becomes start 7000, and the gaps are kept exactly as written, already in
    // microseconds.
    ASSERT_EQ(sim::parseIrPulsesStimulus("@7:100,200", &s), "");
    EXPECT_EQ(s.pin, 50);
    EXPECT_EQ(s.start, 7000);
    EXPECT_EQ(s.gaps, (std::vector<int64_t>{100, 200}));

    sim::I2cDeviceStimulus d;
    // Register bytes are two hex digits each, in either case: "0A0bFF" gives 0x0A, 0x0B, 0xFF.
    ASSERT_EQ(sim::parseI2cDeviceStimulus("1:0x48:0A0bFF", &d), "");
    EXPECT_EQ(d.bus, 1);
    EXPECT_EQ(d.address, 0x48);
    EXPECT_EQ(d.registers, (std::vector<uint8_t>{0x0A, 0x0B, 0xFF}));
    // Without "0x" the address is decimal even with a leading zero, not octal: "072" is 72, which
    // is 0x48.
    ASSERT_EQ(sim::parseI2cDeviceStimulus("001:072", &d), "");  // decimal 72
    EXPECT_EQ(d.bus, 1);
    EXPECT_EQ(d.address, 0x48);

    // The NEC start goes from milliseconds to microseconds (100 to 100000), and the gaps are
    // exactly the frame necFrameGaps builds for that address and command.
    ASSERT_EQ(sim::parseNecStimulus("0x0004:008@00100", &s), "");
    EXPECT_EQ(s.start, 100000);
    EXPECT_EQ(s.gaps, sim::necFrameGaps(4, 8));
}

// The bit a frame's gaps carry at position bit (0: the first after the
// leader), read back from its space.
int frameBit(const std::vector<int64_t>& gaps, int bit) { return gaps[2 + 2 * bit + 1] > 1000 ? 1 : 0; }

// The timing of a whole NEC frame as built, checked against the 32-bit value each address and
// command should send.
TEST(NecFrames, LeaderBitsLeastSignificantFirstAndFinalMark)
{
    struct Case {
        int address, command;
        // Traced for 0x04:0x08: the low byte is the address 0x04, then its inverse 0xFB, then the
        // command 0x08, then its inverse 0xF7, giving 0xF708FB04.
        uint32_t bits;  // the 32 bits the frame carries, bit 0 first
    };
    // 0x00:0xFF gives 0x00, 0xFF, 0xFF, 0x00, that is 0x00FFFF00. An address above 0xFF (0x1234)
    // fills both low bytes itself, with no inverse, before 0x01 and its inverse 0xFE.
    for (const Case& c :
         {Case{0x04, 0x08, 0xF708FB04u}, Case{0x00, 0xFF, 0x00FFFF00u}, Case{0x1234, 0x01, 0xFE011234u}}) {
        const std::vector<int64_t> gaps = sim::necFrameGaps(c.address, c.command);
        // 67 gaps: the leader's mark and space (2), a mark and a space for each of the 32 bits
        // (64), and one final mark (1).
        ASSERT_EQ(gaps.size(), 67u);
        EXPECT_EQ(gaps[0], 9000);
        EXPECT_EQ(gaps[1], 4500);
        EXPECT_EQ(gaps[66], 562);
        uint32_t bits = 0;
        // Every bit starts with the same 562 µs mark; only the following space carries the value,
        // which frameBit reads as 1 when it is longer than 1000 µs.
        for (int bit = 0; bit < 32; bit++) {
            EXPECT_EQ(gaps[2 + 2 * bit], 562);
            // Bit 0 is sent first, so each bit read is ORed in at its own position, least
            // significant first.
            bits |= static_cast<uint32_t>(frameBit(gaps, bit)) << bit;
        }
        EXPECT_EQ(bits, c.bits) << std::hex << c.address << ":" << c.command;
    }
}

TEST_F(BoardTest, StimuliChangeTheLinesAtTheirTimes)
{
    // The Orange Pi Zero board maps header pin 50 to GPIO 363, the line the IR stimuli drive.
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Orange Pi Zero"));
    const int line = b.headerGPIO(11);
    const int ir = b.headerGPIO(50);
    ASSERT_GE(line, 0);
    ASSERT_EQ(ir, 363);
    sim::Stimulus input, pulses;
    ASSERT_EQ(sim::parseInputStimulus("11:1@50,0@80", &input), "");
    ASSERT_EQ(sim::parseIrPulsesStimulus("@10:1000,2000", &pulses), "");
    const int64_t start = b.now();
    // Five changes are queued: two for pin 11, and three for the pulses, since the line goes low
    // at 10 ms, high after the 1000 µs gap (11 ms) and low again after the 2000 µs gap (13 ms),
    // where it stays.
    sim::scheduleStimuli(b, {input, pulses});
    EXPECT_EQ(b.scheduledChanges(), 5);
    // Before any change the IR line sits high.
    EXPECT_EQ(b.level(ir), 1);  // idle high

    struct Expected {
        int64_t at;  // microseconds from the start
        int line, ir;
    };
    // 9999 µs is one microsecond before the pulses begin, so the IR line must still be high there;
    // each later time is exactly the moment one change lands.
    for (const Expected& e : {Expected{9999, 0, 1}, Expected{10000, 0, 0}, Expected{11000, 0, 1},
                              Expected{13000, 0, 0}, Expected{50000, 1, 0}, Expected{80000, 0, 0}}) {
        // Advancing the virtual clock applies every change due up to that time, in order.
        b.advanceTo(start + e.at);
        EXPECT_EQ(b.level(line), e.line) << "at " << e.at;
        EXPECT_EQ(b.level(ir), e.ir) << "at " << e.at;
    }
    // Once past the last time (80 ms) no change is left in the queue.
    EXPECT_EQ(b.scheduledChanges(), 0);
}

TEST_F(BoardTest, HeaderPinsNumberedAsTheKernelMovedThem)
{
    // A gpiochip with base 512 and 54 lines shifts every header pin's GPIO number up by 512.
    sim::VirtualBoard& b =
        install(sim::VirtualBoard::make().board("Raspberry Pi").gpiochip("pinctrl-bcm2835", 512, 54));
    EXPECT_EQ(b.headerGPIO(24), 520);
    // Pins without a GPIO line, and numbers beyond this board's header, give -1.
    EXPECT_EQ(b.headerGPIO(1), -1);
    EXPECT_EQ(b.headerGPIO(50), -1);
    EXPECT_EQ(b.headerGPIO(51), -1);
}

// A program's argv: its name, then args.
class CommandLine {
public:
    // Puts "program" in front as argv[0] and ends argv with nullptr the way a real argv ends;
    // argv_ holds pointers into args_'s strings, so args_ must not change after this.
    explicit CommandLine(const std::vector<std::string>& args) : args_(args)
    {
        args_.insert(args_.begin(), "program");
        for (std::string& a : args_)
            argv_.push_back(a.data());
        argv_.push_back(nullptr);
    }
    // Counts the program's name but not the terminating nullptr.
    int argc() const { return static_cast<int>(args_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// The shared options: applied in order, the program's own handed over, the
// first refusal ending the parse.
TEST(SharedOptions, ParsedBesideAProgramsOwn)
{
    // next is an index into the full argv, program name included; own collects each of the
    // program's own options as "name=value;" in the order the callback saw them.
    struct Case {
        std::vector<std::string> args;
        std::string error;  // "" accepted
        int next;           // first argument after the options
        std::string own;    // the program's options as handed over
        bool fast;
    };
    // In the first case the options end at "--", so next is 5, the index of "x". --trace takes "t"
    // as its value, leaving "text" at 4. "-x" is not a long option, so parsing stops at index 2,
    // just after --flag.
    const std::vector<Case> cases = {
        {{"--board", "Le potato", "--fast", "--", "x"}, "", 5, "", true},
        {{"--own=3", "--trace", "t", "text"}, "", 4, "own=3;", false},
        {{"--flag", "-x"}, "", 2, "flag=;", false},
        {{"--board", "Nothing"}, "unknown board \"Nothing\" (see --list-boards)", 0, "", false},
        {{"--own"}, "--own needs a value", 0, "", false},
        {{"--bogus"}, "unknown or ambiguous option --bogus", 0, "", false},
        {{"--gpiochip", "x:1"},
         "--gpiochip needs LABEL:BASE:NGPIO (decimal: BASE 0 to 999999999, NGPIO 1 to 999999999)",
         0,
         "",
         false},
    };
    for (const Case& c : cases) {
        CommandLine line(c.args);
        sim::BoardBuilder builder = sim::VirtualBoard::make();
        sim::SharedOptions shared;
        std::string own;
        const sim::OptionsParse p =
            sim::parseSimOptions(line.argc(), line.argv(), {{"own", true}, {"flag", false}}, builder, shared,
                                 [&](int index, const std::string& value) {
                                     own += std::string(index == 0 ? "own" : "flag") + "=" + value + ";";
                                     return -1;
                                 });
        // Only the error is checked on refusal; next, own and fast are checked only when the parse
        // was accepted.
        EXPECT_EQ(p.error, c.error) << c.args[0];
        if (c.error.empty()) {
            EXPECT_EQ(p.next, c.next) << c.args[0];
            EXPECT_EQ(own, c.own) << c.args[0];
            EXPECT_EQ(shared.fast, c.fast) << c.args[0];
        }
    }
}

// Every number of the options is read by one parser: digits alone, leading
// zeros too, hex only where asked, and nothing past the range however long.
TEST(OptionNumbers, DigitsAloneWithinTheirRange)
{
    struct Case {
        const char* text;
        int64_t min, max;
        bool hex;
        bool accepted;
        int64_t value;
    };
    // INT64_MAX, the largest value an int64_t range can reach.
    const int64_t most = INT64_MAX;
    for (const Case& c : {
             // Around the limits: INT64_MAX is accepted and one more is refused, as is 2^64 + 1
             // ("18446744073709551617"). In hex mode "0x" with no digits is refused and "1F" needs
             // its "0x"; with hex off, "0x1F" is refused.
             Case{"64", 1, 64, false, true, 64},
             Case{"1", 1, 64, false, true, 1},
             Case{"0064", 1, 64, false, true, 64},
             Case{"0", 1, 64, false, false, 0},
             Case{"65", 1, 64, false, false, 0},
             Case{"", 0, 64, false, false, 0},
             Case{"+4", 1, 64, false, false, 0},
             Case{"-1", 0, 64, false, false, 0},
             Case{" 4", 1, 64, false, false, 0},
             Case{"4 ", 1, 64, false, false, 0},
             Case{"4x", 1, 64, false, false, 0},
             Case{"4294967297", 1, 64, false, false, 0},  // 2^32 + 1: not 1 on a 32-bit long
             Case{"18446744073709551617", 1, 64, false, false, 0},
             Case{"9223372036854775807", 0, most, false, true, most},
             Case{"9223372036854775808", 0, most, false, false, 0},
             Case{"99999999999999999999999", 0, most, false, false, 0},
             Case{"0x1F", 0, 255, true, true, 31},
             Case{"0XfF", 0, 255, true, true, 255},
             Case{"0x100", 0, 255, true, false, 0},
             Case{"0x", 0, 255, true, false, 0},
             Case{"0x1F", 0, 255, false, false, 0},
             Case{"1F", 0, 255, true, false, 0},
             Case{"5", 0, 1, false, false, 0},
         }) {
        // -7 lies inside no case's range, so finding it still there proves that a refusal left the
        // output untouched.
        int64_t value = -7;
        EXPECT_EQ(sim::parseNumber(c.text, c.min, c.max, c.hex, &value), c.accepted)
            << "\"" << c.text << "\"";
        EXPECT_EQ(value, c.accepted ? c.value : -7) << "\"" << c.text << "\"";
    }
}

// The options two or three programs share: taken only by a program whose
// set names them, checked alike, applied to the builder or kept for the
// program.
TEST(SharedOptions, ChainPanelAndStimuliForTheProgramsThatTakeThem)
{
    // One SharedSet for each kind of program: none turns on no shared option, the scroller takes
    // chain and panel options, the tool takes stimuli, and the server takes all of these plus the
    // stricter SPI and chip-select forms.
    sim::SharedSet none;
    sim::SharedSet scroller;  // ledscroll-sim's
    scroller.chain = scroller.panel = true;
    sim::SharedSet tool;  // gvn-sim's
    tool.input = tool.i2cDevice = true;
    sim::SharedSet server = scroller;  // vboard's
    server.spiDeviceInDev = server.csPinSpi = server.input = server.i2cDevice = true;

    // The board's defaults when no option changes them: four modules, LOAD on GPIO 8, a spidev at
    // /dev/spidev1.1; view -1 means neither --view nor --no-view was given.
    struct Result {
        int modules = 4;
        int loadGPIO = 8;
        std::string spiDevice = "/dev/spidev1.1";
        int view = -1;
        std::string gif;
        size_t stimuli = 0;
        std::vector<int> i2cBuses;
    };
    struct Case {
        std::vector<std::string> args;
        const sim::SharedSet* set;
        std::string error;  // "" accepted, with what it gave
        Result given;
    };
    const std::string modules = "--modules needs a number from 1 to 64";
    const std::string pin = "--cs-pin needs a header PIN from 1 to 43";
    const std::string spidev = "--spi-device needs a spidev PATH, /dev/spidevBUS.CS (BUS and CS decimal)";
    // Builds the defaults with one field changed, so each case states only what its option gave.
    auto with = [](auto change) {
        Result r;
        change(r);
        return r;
    };
    // Header pin 22 is GPIO 25. The server alone also accepts "spi" for --cs-pin, which leaves no
    // LOAD line, and its error adds ", or spi". The scroller accepts any --spi-device path under
    // /dev/, the server only /dev/spidevBUS.CS. --no is ambiguous where --no-view and --no-spi
    // exist.
    const std::vector<Case> cases = {
        {{"--modules", "64"}, &scroller, "", with([](Result& r) { r.modules = 64; })},
        {{"--modules=01"}, &server, "", with([](Result& r) { r.modules = 1; })},
        {{"--modules", "0"}, &scroller, modules, {}},
        {{"--modules", "65"}, &server, modules, {}},
        {{"--modules", "4x"}, &scroller, modules, {}},
        {{"--modules", "+4"}, &scroller, modules, {}},
        {{"--modules", " 4"}, &server, modules, {}},
        {{"--modules="}, &scroller, modules, {}},
        {{"--modules", "4294967297"}, &scroller, modules, {}},
        {{"--modules", "8"}, &tool, "unknown or ambiguous option --modules", {}},
        {{"--cs-pin", "22"}, &scroller, "", with([](Result& r) { r.loadGPIO = 25; })},
        {{"--cs-pin=0043"}, &server, "", with([](Result& r) { r.loadGPIO = -1; })},  // 43: no line on a Pi
        {{"--cs-pin", "44"}, &scroller, pin, {}},
        {{"--cs-pin", "0"}, &scroller, pin, {}},
        {{"--cs-pin", "2x"}, &scroller, pin, {}},
        {{"--cs-pin", "spi"}, &scroller, pin, {}},
        {{"--cs-pin", "44"}, &server, pin + ", or spi", {}},
        {{"--cs-pin", "99999999999"}, &server, pin + ", or spi", {}},
        {{"--cs-pin", "spi"}, &server, "", with([](Result& r) { r.loadGPIO = -1; })},  // no LOAD line
        {{"--spi-device", "/dev/spidev0.0"}, &scroller, "", with([](Result& r) {
             r.spiDevice = "/dev/spidev0.0";
         })},
        {{"--spi-device", "/dev/spi/0"}, &scroller, "", with([](Result& r) { r.spiDevice = "/dev/spi/0"; })},
        {{"--spi-device", "/dev/spidev0.1"}, &server, "", with([](Result& r) {
             r.spiDevice = "/dev/spidev0.1";
         })},
        {{"--spi-device", "/dev/spi/0"}, &server, spidev, {}},
        {{"--spi-device", "/dev/"}, &server, spidev, {}},
        {{"--spi-device", "/dev/fuse"}, &server, spidev, {}},
        {{"--spi-device", "/dev/null"}, &server, spidev, {}},
        {{"--spi-device", "/dev/spidev0"}, &server, spidev, {}},
        {{"--spi-device", "/dev/spidev0."}, &server, spidev, {}},
        {{"--spi-device", "/dev/spidev.0"}, &server, spidev, {}},
        {{"--spi-device", "/dev/spidev0.0/x"}, &server, spidev, {}},
        {{"--spi-device", "/dev/spidev0.-1"}, &server, spidev, {}},
        {{"--spi-device", "/dev/spidev1.1.1"}, &server, spidev, {}},
        {{"--spi-device", "spidev0.0"}, &scroller, "--spi-device needs a PATH under /dev/", {}},
        {{"--spi-device="}, &scroller, "--spi-device needs a PATH under /dev/", {}},
        {{"--no-spi"}, &scroller, "", with([](Result& r) { r.spiDevice = ""; })},
        {{"--view"}, &scroller, "", with([](Result& r) { r.view = 1; })},
        {{"--view", "--no-view"}, &server, "", with([](Result& r) { r.view = 0; })},
        {{"--gif=panel.gif"}, &scroller, "", with([](Result& r) { r.gif = "panel.gif"; })},
        {{"--gif="}, &server, "--gif needs a FILE", {}},
        {{"--view"}, &tool, "unknown or ambiguous option --view", {}},
        {{"--no"}, &scroller, "unknown or ambiguous option --no", {}},
        {{"--no"}, &none, "", {}},  // --no-machine-id alone
        {{"--input", "11:1@50", "--input=12:0@0,1@5"}, &tool, "", with([](Result& r) { r.stimuli = 2; })},
        {{"--input", "51:1@50"},
         &server,
         "--input needs PIN:LEVEL@MS[,LEVEL@MS...] (PIN 0 to 50, LEVEL 0 or 1)",
         {}},
        {{"--input", "11:1@50"}, &scroller, "unknown or ambiguous option --input", {}},
        {{"--i2c-device", "1:0x48", "--i2c-device", "3:0x10", "--i2c-device", "1:0x49"},
         &tool,
         "",
         with([](Result& r) {
             // Three devices on buses 1, 3 and 1 give {1, 3}: each bus once, in the order first
             // named.
             r.i2cBuses = {1, 3};
         })},
        {{"--i2c-device", "1:0x78"},
         &server,
         "--i2c-device needs BUS:ADDR[:HEXBYTES] (ADDR 0x03 to 0x77, up to 256 bytes)",
         {}},
        {{"--i2c-device", "1:0x48"}, &none, "unknown or ambiguous option --i2c-device", {}},
        {{"--help"}, &tool, "unknown or ambiguous option --help", {}},  // a usage line takes it
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A trailing "text" argument shows where the options end, so an accepted parse must give
        // next == argc() - 1.
        args.push_back("text");
        CommandLine line(args);
        sim::BoardBuilder builder = sim::VirtualBoard::make();
        sim::SharedOptions shared;
        const sim::OptionsParse p = sim::parseSimOptions(
            line.argc(), line.argv(), {}, builder, shared, [](int, const std::string&) { return -1; },
            *c.set);
        const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(p.error, c.error) << shown;
        // No option in these cases ends the program, so exitStatus stays -1 whether accepted or
        // refused.
        EXPECT_EQ(p.exitStatus, -1) << shown;
        if (!c.error.empty())
            continue;
        EXPECT_EQ(p.next, line.argc() - 1) << shown;
        std::unique_ptr<sim::VirtualBoard> board = builder.build();
        ASSERT_NE(board, nullptr) << shown;
        // A set without chain options leaves chain() null, and that counts as the default of four
        // modules.
        EXPECT_EQ(board->chain() ? board->chain()->chips() : 4, c.given.modules) << shown;
        EXPECT_EQ(board->loadGPIO(), c.given.loadGPIO) << shown;
        // shared.modules is -1 unless --modules was given, and every case that gives it here uses
        // a value other than 4.
        EXPECT_EQ(shared.modules, c.given.modules == 4 ? -1 : c.given.modules) << shown;
        // --no-spi leaves no device at the default path; any other case must have a file at its
        // spidev path.
        if (c.given.spiDevice.empty())
            EXPECT_EQ(board->entryKind("/dev/spidev1.1"), sim::VirtualBoard::kNothing) << shown;
        else
            EXPECT_EQ(board->entryKind(c.given.spiDevice), sim::VirtualBoard::kFile) << shown;
        // shared.spiDevice holds only a path that was given; the default leaves it "".
        EXPECT_EQ(shared.spiDevice, c.given.spiDevice == "/dev/spidev1.1" ? "" : c.given.spiDevice) << shown;
        EXPECT_EQ(shared.view, c.given.view) << shown;
        EXPECT_EQ(shared.gifFile, c.given.gif) << shown;
        EXPECT_EQ(shared.stimuli.size(), c.given.stimuli) << shown;
        EXPECT_EQ(shared.i2cBuses, c.given.i2cBuses) << shown;
        // Each bus named by --i2c-device gets a /dev/i2c-N file on the board.
        for (int bus : c.given.i2cBuses)
            EXPECT_EQ(board->entryKind("/dev/i2c-" + std::to_string(bus)), sim::VirtualBoard::kFile) << shown;
    }
}

// Every number an option of the programs reads, by the one rule: leading
// zeros as many as given, decimal alone but where hex is documented, and
// nothing past the range however many digits.
TEST(OptionNumbers, EveryOptionReadsItsNumbersByTheOneRule)
{
    // Every shared option group on at once, wiring included, so each option below is taken.
    sim::SharedSet all;
    all.chain = all.panel = all.wiring = all.input = all.i2cDevice = true;
    using Check = std::function<void(const sim::VirtualBoard&, const sim::SharedOptions&)>;
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        Check check;
    };
    // Check for refused cases, which build no board.
    const Check nothing = [](const sim::VirtualBoard&, const sim::SharedOptions&) {};
    // Check that the board's LOAD line is the given GPIO.
    auto loadOn = [](int gpio) -> Check {
        return
            [gpio](const sim::VirtualBoard& b, const sim::SharedOptions&) { EXPECT_EQ(b.loadGPIO(), gpio); };
    };
    // Accepted: 64 modules behind 22 leading zeros, a gpiochip base of 512 (LOAD on 512 + 8 =
    // 520), base 999999999, a decimal I2C address 72 (0x48) with register 0 set to 0x0A. Refused:
    // 65 modules, a base of 1000000000, a hex base, a hex rotation, a signed panel rotation, a hex
    // I2C bus.
    const std::vector<Case> cases = {
        {{"--modules", "0000000000000000000000064"},
         true,
         [](const sim::VirtualBoard& b, const sim::SharedOptions&) { EXPECT_EQ(b.chain()->chips(), 64); }},
        {{"--modules", "0000000000000000000000065"}, false, nothing},
        {{"--modules", "99999999999999999999999999"}, false, nothing},
        {{"--cs-pin", "000000000000000000000022"}, true, loadOn(25)},
        {{"--cs-pin", "18446744073709551638"}, false, nothing},  // 2^64 + 22
        {{"--gpiochip", "pinctrl-bcm2711:0000000000000000512:00000000000000058"}, true, loadOn(520)},
        {{"--gpiochip", "pinctrl-bcm2711:000999999999:1"}, true, loadOn(8)},  // the line is past it
        {{"--gpiochip", "pinctrl-bcm2711:1000000000:58"}, false, nothing},
        {{"--gpiochip", "pinctrl-bcm2711:99999999999999999999999:58"}, false, nothing},
        {{"--gpiochip", "pinctrl-bcm2711:512:99999999999999999999999"}, false, nothing},
        {{"--gpiochip", "pinctrl-bcm2711:0x200:58"}, false, nothing},
        {{"--module-rotation", "00090"},
         true,
         [](const sim::VirtualBoard&, const sim::SharedOptions& o) {
             EXPECT_EQ(o.wiring.moduleRotation, 90);
         }},
        {{"--module-rotation", "000"},
         true,
         [](const sim::VirtualBoard&, const sim::SharedOptions& o) {
             EXPECT_EQ(o.wiring.moduleRotation, 0);
         }},
        {{"--module-rotation", "0x5A"}, false, nothing},
        {{"--module-rotation", "99999999999999999999990"}, false, nothing},
        {{"--panel-rotation", "0000180"},
         true,
         [](const sim::VirtualBoard&, const sim::SharedOptions& o) { EXPECT_TRUE(o.wiring.panelRotated); }},
        {{"--panel-rotation", "+180"}, false, nothing},
        {{"--input", "0011:01@000050"},
         true,
         [](const sim::VirtualBoard&, const sim::SharedOptions& o) {
             ASSERT_EQ(o.stimuli.size(), 1u);
             EXPECT_EQ(o.stimuli[0].pin, 11);
             ASSERT_EQ(o.stimuli[0].changes.size(), 1u);
             EXPECT_EQ(o.stimuli[0].changes[0].time, 50000);
         }},
        {{"--input", "11:1@99999999999999999999"}, false, nothing},
        {{"--i2c-device", "0001:0072:0A"},
         true,
         [](const sim::VirtualBoard& b, const sim::SharedOptions&) {
             EXPECT_EQ(b.i2cRegisters(1, 0x48).at(0), 0x0A);
         }},
        {{"--i2c-device", "1:0x000048"},
         true,
         [](const sim::VirtualBoard& b, const sim::SharedOptions&) {
             EXPECT_FALSE(b.i2cRegisters(1, 0x48).empty());
         }},
        {{"--i2c-device", "0x1:0x48"}, false, nothing},
    };
    // Each case is parsed with every shared option taken and no options of the program's own.
    for (const Case& c : cases) {
        const std::string shown = c.args[0] + " " + c.args[1];
        std::vector<std::string> args = c.args;
        args.push_back("text");
        CommandLine line(args);
        sim::BoardBuilder builder = sim::VirtualBoard::make();
        sim::SharedOptions shared;
        const sim::OptionsParse p = sim::parseSimOptions(
            line.argc(), line.argv(), {}, builder, shared, [](int, const std::string&) { return -1; }, all);
        EXPECT_EQ(p.error.empty(), c.accepted) << shown << ": " << p.error;
        // Also skipped when a parse that should have passed failed, since the expectation just
        // above already reported it and there is no board to check.
        if (!c.accepted || !p.error.empty())
            continue;
        std::unique_ptr<sim::VirtualBoard> board = builder.build();
        ASSERT_NE(board, nullptr) << shown;
        // Labels any failure inside the case's check with the arguments that led to it.
        SCOPED_TRACE(shown);
        c.check(*board, shared);
    }
}

// --input's changes on the real clock, as gvn-sim and vboard play them: the
// idle level at once, each change when its time has come, and an end that
// does not wait for changes still to come.
TEST(RealTimePlayer, ChangesLinesAsTheirTimesComeAndEndsAtOnce)
{
    // realClock() makes the board follow the real steady clock rather than a virtual one, so the
    // player must pace the changes itself.
    std::unique_ptr<sim::VirtualBoard> board =
        sim::VirtualBoard::make().board("Orange Pi Zero").realClock().build();
    const int line = board->headerGPIO(11);
    const int ir = board->headerGPIO(50);
    const int later = board->headerGPIO(12);
    ASSERT_GE(line, 0);
    ASSERT_GE(later, 0);
    sim::Stimulus input, second, frame;
    ASSERT_EQ(sim::parseInputStimulus("11:1@0,0@30", &input), "");
    ASSERT_EQ(sim::parseInputStimulus("12:1@60", &second), "");
    // 86400000 ms is a day, accepted as a start time; the frame must not hold up the player's end.
    ASSERT_EQ(sim::parseNecStimulus("4:8@86400000", &frame), "");  // a day away
    // The IR line is driven low first, so finding it high afterwards shows the player set the idle
    // level at once.
    board->setInput(ir, 0);
    const auto start = std::chrono::steady_clock::now();
    {
        // The player runs for this block only; its destructor ends the playing.
        sim::RealTimePlayer player(*board, {input, second, frame}, start);
        EXPECT_EQ(board->level(ir), 1);  // idle high before its frame
        // Polls until pin 12 rises at 60 ms, giving up after 60 s so a stuck player fails the test
        // instead of hanging it.
        while (board->level(later) != 1) {
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "not played";
            std::this_thread::yield();
        }
        // The rise must not have come early, before its 60 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
        // Pin 11 rose at 0 ms and fell at 30 ms, both before 60 ms, so it reads low.
        EXPECT_EQ(board->level(line), 0);  // its rise and its fall came first
    }
    // Ended without the frame a day away.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::hours(1));
    // The frame never played, so the IR line is still at its idle high.
    EXPECT_EQ(board->level(ir), 1);
}

}  // namespace
