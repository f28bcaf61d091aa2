// gvn-sim as a user runs it: every gvn command on the virtual board with
// the stimuli of its options, as tables of runs. Each run's output, exit
// status and, where it tells, its trace of kernel calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using test::linesOf;
using test::slurp;

// One row of a table: what gvn-sim is given and what must come of it. The status must match
// exactly. By default out is a set of lines to be found in order among others, or the whole output
// when exactOut is set. err is a prefix of standard error. traced and untraced are whole trace
// lines that must be present or absent, and an empty list checks nothing.
struct SimRun {
    const char* name;
    Strings args;  // gvn-sim's, the trace option added in front
    // Compared exactly. The rows use 2 where arguments are refused and 1 for most failures met
    // while running, such as a board that cannot be identified or a bus that cannot be opened.
    int status;
    Strings out;            // each a whole line of standard output, in this order
    std::string err;        // standard error begins with it ("" none expected)
    Strings traced = {};    // trace lines present
    Strings untraced = {};  // trace lines absent
    bool exactOut = false;  // out is all of standard output
};

// Lets gtest print a row by its name in failure messages instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const SimRun& r) { return os << r.name; }

// Runs the gvn-sim binary once per table row. run() and path() come from ProgramTest, and each
// run's output, error and trace land in files that are read back after it ends.
class GvnSim : public test::ProgramTest, public ::testing::WithParamInterface<SimRun> {
protected:
    // GVN_SIM names the program under test, which each row starts through ProgramTest::run.
    GvnSim() : ProgramTest(GVN_SIM) {}

    // Its status; what it wrote is in the files "out" and "err".
    int run(Strings args)
    {
        // The trace option goes first so it stays among gvn-sim's own options, since rows hand the
        // rest to gvn after a "--". bad_gpio_way and sim_bad_gpio_way show this split by the
        // differing prefixes of the same complaint. Every row therefore leaves a trace file, even
        // a row with no trace checks.
        args.insert(args.begin(), {"--trace", path("trace")});
        // Only the status is returned; the test reads out, err and trace back from their files.
        return ProgramTest::run(args).status;
    }
    // Splits a file the run wrote into lines so it can be compared line by line.
    Strings lines(const std::string& name) const { return linesOf(slurp(path(name))); }
};

TEST_P(GvnSim, RunsAsTabled)
{
    const SimRun& r = GetParam();
    // EXPECT rather than ASSERT, so a wrong status still lets the output, error and trace checks
    // report.
    EXPECT_EQ(run(r.args), r.status);
    const Strings out = lines("out");
    const std::string err = slurp(path("err"));
    // An exact row compares whole lists, so an empty out with exactOut demands no output at all,
    // as in no_board.
    if (r.exactOut) {
        EXPECT_EQ(out, r.out);
    } else {
        // The expected lines, in order, among the others.
        size_t at = 0;
        // Each expected line is searched for from where the previous one was found, so the lines
        // must appear in this order, with others allowed between them. For example, the
        // orange_pi_zero row finds "pins: 29" after "board: Orange Pi Zero", then "   1      -"
        // further down in the pin table.
        for (const std::string& line : r.out) {
            while (at < out.size() && out[at] != line)
                at++;
            // Reaching the end means the line is absent or appears only before the previous match.
            // From then on every later expected line fails too, and the whole output is printed to
            // show why.
            EXPECT_LT(at, out.size()) << "missing or out of order: \"" << line << "\"\n"
                                      << slurp(path("out"));
        }
    }
    // An empty err means nothing may reach standard error; it is not an empty prefix that would
    // match anything. Otherwise rfind from position 0 can only match at the start, so 0 means err
    // begins with the expected text. A prefix such as "gvn: pin 24 " leaves the rest of the
    // message free.
    if (r.err.empty())
        EXPECT_EQ(err, "");
    else
        EXPECT_EQ(err.rfind(r.err, 0), 0u) << err;
    // Trace lines are compared whole and exactly, including quoting and escapes such as \n inside
    // the written text; their order is not checked.
    const Strings trace = lines("trace");
    for (const std::string& line : r.traced)
        EXPECT_NE(std::find(trace.begin(), trace.end(), line), trace.end()) << "not traced: " << line;
    for (const std::string& line : r.untraced)
        EXPECT_EQ(std::find(trace.begin(), trace.end(), line), trace.end()) << "traced: " << line;
}

// The board the rows use for its IR line at pin 50 (GPIO 363) and for a pin with no GPIO.
const char kOpz[] = "Orange Pi Zero";

// The rows' own names become the test names, so each name must be unique within its suite and
// valid in a gtest name. moved_controller shifts the Raspberry Pi's GPIO numbers by the
// controller's base of 512, so pin 3 is listed as 514 and pin 24 as 520. no_board fails with 1 and
// writes no output, while the stray argument in arguments is refused with 2.
INSTANTIATE_TEST_SUITE_P(
    Info, GvnSim,
    ::testing::Values(
        SimRun{"orange_pi_zero",
               {"--board", kOpz, "info"},
               0,
               {"board: Orange Pi Zero", "pins: 29", "button: none", "ir: pin 50, GPIO 363",
                " pin   gpio  direction  value", "   1      -", "  24     13", "  29      4"},
               ""},
        SimRun{"moved_controller",
               {"--gpiochip", "pinctrl-bcm2711:512:58", "info"},
               0,
               {"board: Raspberry Pi", "pins: 40", "ir: none", "   3    514", "  24    520"},
               ""},
        SimRun{"machine_id_of_armbian_today",
               {"--machine-id", "Tinker Board\\n", "info"},
               0,
               {"board: Tinkerboard", "pins: 41"},
               ""},
        SimRun{"no_board", {"--no-machine-id", "info"}, 1, {}, "Unrecognized board type", {}, {}, true},
        SimRun{"arguments", {"info", "now"}, 2, {}, "gvn: info takes no arguments"}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// On the default Raspberry Pi, pin 11 is GPIO 17 and pin 12 is GPIO 18; set_stays_exported gives
// pin 12 as 0x0c. get exports and unexports a pin around the read, while set leaves its pins
// exported unless --release is given. The stimulus 11:1@0 drives pin 11 high from 0 ms, and pin
// 12, with no stimulus, reads 0. In moved_controller_sysfs the sysfs export of the table's 94 is
// refused with EINVAL, and the run ends with 1.
INSTANTIATE_TEST_SUITE_P(
    GetAndSet, GvnSim,
    ::testing::Values(
        SimRun{"get_inputs",
               {"--fast", "--input", "11:1@0", "--", "get", "11", "12"},
               0,
               {"11=1", "12=0"},
               "",
               {"write /sys/class/gpio/export \"17\"", "write /sys/class/gpio/unexport \"17\""},
               {},
               true},
        SimRun{"get_ir_line", {"--board", kOpz, "get", "50"}, 0, {"50=0"}, ""},
        SimRun{"get_pin_without_gpio",
               {"--board", kOpz, "get", "1"},
               2,
               {},
               "gvn: pin 1 has no GPIO on Orange Pi Zero",
               {},
               {"write /sys/class/gpio/export \"12\""}},
        SimRun{"get_past_the_pins",
               {"--board", kOpz, "get", "30"},
               2,
               {},
               "gvn: pin 30 is past Orange Pi Zero's 29 pins"},
        SimRun{"get_no_ir", {"get", "50"}, 2, {}, "gvn: Raspberry Pi has no IR line (pin 50)"},
        SimRun{"set_stays_exported",
               {"set", "11=1", "0x0c=0"},
               0,
               {},
               "",
               {"write /sys/class/gpio/gpio17/direction \"high\\n\"", "write /sys/class/gpio/gpio17/value \"1\"",
                "write /sys/class/gpio/gpio18/direction \"low\\n\"", "write /sys/class/gpio/gpio18/value \"0\""},
               {"write /sys/class/gpio/unexport \"17\""},
               true},
        SimRun{"set_released",
               {"set", "--release", "11=1"},
               0,
               {},
               "",
               {"write /sys/class/gpio/gpio17/value \"1\"", "write /sys/class/gpio/unexport \"17\""},
               {},
               true},
        // A board whose numbers the library takes as they are, its gpioc
        // numbered from 576: pin 24 is gpioc's line 30 there, which the
        // character device finds by label and sysfs has as GPIO 606, not
        // the table's 94.
        SimRun{"moved_controller_cdev",
               {"--fast", "--board", "NanoPi 2", "--gpiochip", "gpioc:576:32", "--input", "24:1@0", "--",
                "--gpio", "cdev", "get", "24"},
               0,
               {"24=1"},
               "",
               {"ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL offsets=30 flags=INPUT consumer=\"gvn-sim\""},
               {},
               true},
        SimRun{"moved_controller_sysfs",
               {"--fast", "--board", "NanoPi 2", "--gpiochip", "gpioc:576:32", "--", "--gpio", "sysfs", "get",
                "24"},
               1,
               {},
               "gvn: pin 24 ",
               {"write /sys/class/gpio/export \"94\" -> EINVAL"}},
        SimRun{"set_not_pin_value", {"set", "11"}, 2, {}, "gvn: \"11\" is not PIN=VALUE"},
        SimRun{"set_twice", {"set", "11=1", "11=0"}, 2, {}, "gvn: pin 11 given twice"}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// Stimuli are timed in milliseconds, and watch prints microseconds, then the pin, then its new
// value: 11:1@50 gives "50000 11 1", and 8000 ms gives 8000000. Without --count, watch ends once
// no further input change is scheduled and then unexports the pin. --count stops it after that
// many edges, so count_ends_it_early never prints the edge at 30 ms. --timeout 1 ends the run with
// 0 and no output, before the edge at 2000 ms.
INSTANTIATE_TEST_SUITE_P(
    Watch, GvnSim,
    ::testing::Values(
        SimRun{"both_edges_counted",
               {"--fast", "--input", "11:1@50,0@80", "--", "watch", "11", "--count", "2", "--edge", "both"},
               0,
               {"50000 11 1", "80000 11 0"},
               "",
               {"write /sys/class/gpio/gpio17/edge \"both\\n\""},
               {},
               true},
        SimRun{"rising_until_nothing_is_scheduled",
               {"--fast", "--input", "11:1@50,0@80,1@90,0@95", "--", "watch", "11", "--edge", "rising"},
               0,
               {"50000 11 1", "90000 11 1"},
               "",
               {"write /sys/class/gpio/unexport \"17\""},
               {},
               true},
        SimRun{"falling",
               {"--fast", "--input", "11:1@50,0@80,1@90,0@95", "--", "watch", "11", "--edge=falling"},
               0,
               {"80000 11 0", "95000 11 0"},
               "",
               {},
               {},
               true},
        SimRun{"two_pins",
               {"--fast", "--input", "11:1@10", "--input", "12:1@20,0@30", "--", "watch", "11", "12"},
               0,
               {"10000 11 1", "20000 12 1", "30000 12 0"},
               "",
               {},
               {},
               true},
        SimRun{"count_ends_it_early",
               {"--fast", "--input", "11:1@10,0@20,1@30", "--", "watch", "11", "--count", "1"},
               0,
               {"10000 11 1"},
               "",
               {},
               {},
               true},
        SimRun{"timeout_before_the_edge",
               {"--fast", "--input", "11:1@2000", "--", "watch", "11", "--timeout", "1"},
               0,
               {},
               "",
               {},
               {},
               true},
        SimRun{"edges_across_the_clocks_window",
               {"--fast", "--input", "11:1@8000,0@12000", "--", "watch", "11", "--count", "2"},
               0,
               {"8000000 11 1", "12000000 11 0"},
               "",
               {},
               {},
               true},
        SimRun{"no_pin", {"watch", "--count", "1"}, 2, {}, "gvn: no PIN given"},
        SimRun{"count_zero", {"watch", "11", "--count", "0"}, 2, {}, "gvn: bad --count \"0\": 1 or more"},
        SimRun{"unknown_option", {"watch", "11", "--forever"}, 2, {}, "gvn: unknown option --forever"}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// Without the legacy sysfs interface (AUTO takes the character device),
// or asked for: watch and ir on line events, the lines requested and freed.
INSTANTIATE_TEST_SUITE_P(
    Events, GvnSim,
    ::testing::Values(
        SimRun{"watch_without_sysfs",
               {"--fast", "--no-sysfs-gpio", "--input", "11:1@50,0@80", "--", "watch", "11", "--count", "2"},
               0,
               {"50000 11 1", "80000 11 0"},
               "",
               {"ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL offsets=17 flags=INPUT consumer=\"gvn-sim\"",
                "ioctl line:gpiochip0:17 GPIO_V2_LINE_SET_CONFIG_IOCTL flags=INPUT|EDGE_RISING|EDGE_FALLING",
                "close line:gpiochip0:17"},
               {},
               true},
        SimRun{"watch_rising_asked_by_gvn",
               {"--fast", "--input", "11:1@50,0@80,1@90", "--", "--gpio", "cdev", "watch", "11", "--edge",
                "rising", "--count", "2"},
               0,
               {"50000 11 1", "90000 11 1"},
               "",
               {"ioctl line:gpiochip0:17 GPIO_V2_LINE_SET_CONFIG_IOCTL flags=INPUT|EDGE_RISING"},
               {"open /sys/class/gpio/export w"},
               true},
        SimRun{"ir_without_sysfs",
               {"--fast", "--no-sysfs-gpio", "--board", kOpz, "--nec", "0x04:0x08@100", "--nec",
                "0x1234:0xff@300", "--", "ir", "--count", "2"},
               0,
               {"NEC address=0x04 command=0x08", "NEC address=0x1234 command=0xff"},
               "",
               {"ioctl /dev/gpiochip1 GPIO_V2_GET_LINE_IOCTL offsets=11 flags=INPUT consumer=\"gvn-sim\""},
               {},
               true},
        SimRun{"ir_raw_asked_by_gvn_sim",
               {"--fast", "--gpio", "cdev", "--board", kOpz, "--ir-pulses", "@100:9000,2250,562", "--", "ir",
                "--raw"},
               0,
               {"NEC repeat intervals=100000,9000,2250,562"},
               "",
               {},
               {"open /sys/class/gpio/export w"},
               true},
        SimRun{"bad_gpio_way",
               {"--", "--gpio", "gpiod", "info"},
               2,
               {},
               "gvn: --gpio needs auto, sysfs or cdev"},
        SimRun{"sim_bad_gpio_way",
               {"--gpio=gpiod", "info"},
               2,
               {},
               "gvn-sim: --gpio needs auto, sysfs or cdev"}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// The Orange Pi Zero's IR line, GPIO 363, is watched on both edges. --nec takes
// ADDRESS:COMMAND@MS, and a 16-bit address prints as four hex digits. --ir-pulses takes @MS:
// followed by lengths in microseconds; 9000,2250,562 decodes as a NEC repeat and 100,200 as
// unknown. With --raw, the first interval is the 100 ms from the start, printed as 100000.
// count_of_two_frames stops before the third frame at 500 ms. Without --fast, ir is refused with
// 2, yet its --help still runs.
INSTANTIATE_TEST_SUITE_P(
    Ir, GvnSim,
    ::testing::Values(
        SimRun{"nec_frame",
               {"--fast", "--board", kOpz, "--nec", "0x04:0x08@100", "--", "ir", "--count", "1"},
               0,
               {"NEC address=0x04 command=0x08"},
               "",
               {"write /sys/class/gpio/gpio363/edge \"both\\n\""},
               {},
               true},
        SimRun{"extended_and_repeat_and_noise",
               {"--fast", "--board", kOpz, "--nec", "0x1234:0xff@100", "--ir-pulses", "@300:9000,2250,562",
                "--ir-pulses", "@500:100,200", "--", "ir"},
               0,
               {"NEC address=0x1234 command=0xff", "NEC repeat", "unknown"},
               "",
               {"write /sys/class/gpio/unexport \"363\""},
               {},
               true},
        SimRun{"raw",
               {"--fast", "--board", kOpz, "--ir-pulses", "@100:9000,2250,562", "--", "ir", "--raw"},
               0,
               {"NEC repeat intervals=100000,9000,2250,562"},
               "",
               {},
               {},
               true},
        SimRun{"count_of_two_frames",
               {"--fast", "--board", "Le potato", "--nec", "1:2@100", "--nec", "3:4@300", "--nec", "5:6@500",
                "--", "ir", "--count", "2"},
               0,
               {"NEC address=0x01 command=0x02", "NEC address=0x03 command=0x04"},
               "",
               {},
               {},
               true},
        SimRun{"no_ir_line", {"--fast", "ir"}, 1, {}, "gvn: Raspberry Pi has no IR line (pin 50)"},
        SimRun{"bad_count", {"--fast", "ir", "--count", "x"}, 2, {}, "gvn: bad --count \"x\""},
        // The real clock's pulses are refused before anything runs.
        SimRun{"real_clock",
               {"--board", kOpz, "--nec", "0x04:0x08@100", "--", "ir", "--count", "1"},
               2,
               {},
               "gvn-sim: ir needs --fast: on the real clock a busy machine delays the IR pulses past what "
               "decoding allows"},
        SimRun{"real_clock_help", {"ir", "--help"}, 0, {"usage: gvn ir [--count N] [--timeout SECONDS] [--raw]"}, ""}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// --i2c-device takes BUS:ADDRESS, optionally followed by register contents in hex from register 0.
// get writes the register number and then reads: register 0x01 of 0A0B0C is 0x0b, and a length of
// 3 from register 0 returns all three bytes. The address may be given in decimal, 72 being 0x48.
// set sends the register and its values in one write, with 187 sent as 0xbb. detect lists
// addresses 0x03 to 0x77 without writing a register. dump prints 256 bytes in 16 rows, with unset
// bytes as 00 and unprintable ones as dots; only its first and last rows are checked.
INSTANTIATE_TEST_SUITE_P(
    I2c, GvnSim,
    ::testing::Values(
        SimRun{"get",
               {"--i2c-device", "1:0x48:0A0B0C", "--", "i2c", "get", "1", "0x48", "0x01"},
               0,
               {"0x0b"},
               "",
               {"write /dev/i2c-1 \"\\x01\""},
               {},
               true},
        SimRun{"get_length",
               {"--i2c-device", "1:0x48:0A0B0C", "--", "i2c", "get", "1", "72", "0", "3"},
               0,
               {"0x0a 0x0b 0x0c"},
               "",
               {},
               {},
               true},
        SimRun{"detect",
               {"--i2c-device", "1:0x48", "--i2c-device", "1:0x03", "--", "i2c", "detect", "1"},
               0,
               {"     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f",
                "00:          03 -- -- -- -- -- -- -- -- -- -- -- --",
                "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
                "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
                "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
                "40: -- -- -- -- -- -- -- -- 48 -- -- -- -- -- -- --",
                "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
                "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --", "70: -- -- -- -- -- -- -- --"},
               "",
               {},
               {"write /dev/i2c-1 \"\\x00\""},
               true},
        SimRun{"detect_no_bus", {"i2c", "detect", "3"}, 1, {}, "gvn: i2c bus 3 cannot be opened"},
        SimRun{"set",
               {"--i2c-device", "1:0x48", "--", "i2c", "set", "1", "0x48", "0x10", "0xaa", "187"},
               0,
               {},
               "",
               {"write /dev/i2c-1 \"\\x10\\xaa\\xbb\""},
               {},
               true},
        SimRun{"dump",
               {"--i2c-device", "1:0x50:48492100ff", "--", "i2c", "dump", "1", "0x50"},
               0,
               {"     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef",
                "00: 48 49 21 00 ff 00 00 00 00 00 00 00 00 00 00 00    HI!.............",
                "f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00    ................"},
               ""},
        SimRun{"silent_address",
               {"--i2c-device", "1:0x48", "--", "i2c", "get", "1", "0x21", "0"},
               1,
               {},
               "gvn: i2c bus 1 address 0x21: "},
        SimRun{"no_bus", {"i2c", "get", "2", "0x48", "0"}, 1, {}, "Failed to open the i2c bus"},
        SimRun{
            "wrong_count", {"i2c", "get", "1", "0x48"}, 2, {}, "gvn: wrong number of arguments for i2c get"},
        SimRun{"unknown", {"i2c", "scan", "1"}, 2, {}, "gvn: unknown i2c command \"scan\""}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// The first argument chooses the device: 1 reaches /dev/spidev1.1, while 0 fails as its mode is
// set. The remaining arguments are bytes sent in one transfer, and each is answered with 0x00, so
// three bytes sent print three zeros. The speed is 1000000 and the word size 8 bits unless --speed
// is given.
INSTANTIATE_TEST_SUITE_P(
    Spi, GvnSim,
    ::testing::Values(SimRun{"transfer",
                             {"spi", "1", "0x0c", "1", "0xff"},
                             0,
                             {"0x00 0x00 0x00"},
                             "",
                             {"spi /dev/spidev1.1 tx=0C01FF rx=000000 speed=1000000 bits=8"},
                             {},
                             true},
                      SimRun{"speed",
                             {"spi", "--speed", "2000000", "1", "0x0c"},
                             0,
                             {"0x00"},
                             "",
                             {"spi /dev/spidev1.1 tx=0C rx=00 speed=2000000 bits=8"},
                             {},
                             true},
                      SimRun{"no_device", {"spi", "0", "1"}, 1, {}, "Error setting SPI mode"},
                      SimRun{"no_bytes", {"spi", "1"}, 2, {}, "gvn: no BYTE given"}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// A bare --help is gvn-sim's own, while "--" "--help" or a command's --help reaches gvn.
// Complaints about simulator options start with "gvn-sim:", and those about gvn's options with
// "gvn:". sim_version is exact: its whole output is the one line with MARQUEE_VERSION.
INSTANTIATE_TEST_SUITE_P(
    Usage, GvnSim,
    ::testing::Values(
        SimRun{"help", {"--", "--help"}, 0, {"usage: gvn info"}, ""},
        SimRun{"command_help",
               {"watch", "--help"},
               0,
               {"usage: gvn watch PIN... [--edge rising|falling|both] [--count N] [--timeout SECONDS]"},
               ""},
        SimRun{"i2c_help", {"i2c", "--help"}, 0, {"usage: gvn i2c [--verbose] detect BUS"}, ""},
        SimRun{"no_command", {"--fast"}, 2, {}, "gvn-sim: no COMMAND given"},
        SimRun{"unknown_command", {"blink"}, 2, {}, "gvn: unknown command \"blink\""},
        SimRun{"sim_help",
               {"--help"},
               0,
               {"usage: gvn-sim [--board NAME] [--machine-id TEXT | --no-machine-id] [--dt-model TEXT]"},
               ""},
        SimRun{"sim_version", {"--version"}, 0, {"gvn-sim " MARQUEE_VERSION}, "", {}, {}, true},
        SimRun{"sim_bad_stimulus", {"--nec", "4:8", "ir"}, 2, {}, "gvn-sim: --nec needs ADDRESS:COMMAND@MS"},
        SimRun{"sim_bad_board", {"--board", "Orange", "info"}, 2, {}, "gvn-sim: unknown board \"Orange\""},
        SimRun{"sim_bad_rotation",
               {"--module-rotation", "45", "info"},
               2,
               {},
               "gvn-sim: --module-rotation needs 0, 90, 180 or 270"},
        SimRun{"sim_bad_input",
               {"--chain-input", "top", "info"},
               2,
               {},
               "gvn-sim: --chain-input needs right or left"}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// One row of the view: chip 0 in display test (every LED lit) beside a dark
// chip 1, placed as the panel is wired.
std::string viewRow(bool testChipFirst)
{
    // Each chip is eight glyphs, each wrapped in a 256-colour foreground escape and a reset: a
    // filled circle when lit, a middle dot when dark. The Panel rows expect eight such identical
    // rows.
    std::string lit, dark;
    for (int i = 0; i < 8; i++) {
        lit += "\x1b[38;5;210m\u25cf\x1b[0m";
        dark += "\x1b[38;5;236m\u00b7\x1b[0m";
    }
    // The row has two leading spaces, a space between the chips and one at the end. With the
    // default chain input, the lit chip 0 is drawn first; the Panel row with --chain-input left
    // expects the two halves swapped.
    return "  " + (testChipFirst ? lit + " " + dark : dark + " " + lit) + " ";
}

// The panel drawn as the chain latches, LOAD on the device's chip select.
INSTANTIATE_TEST_SUITE_P(
    Panel, GvnSim,
    ::testing::Values(SimRun{"view",
                             {"--fast", "--view", "--cs-pin", "spi", "--modules", "2", "--", "spi", "1",
                              "0x0f", "1", "0", "0"},
                             0,
                             Strings(8, viewRow(true)),
                             "",
                             {"spi /dev/spidev1.1 tx=0F010000 rx=00000000 speed=1000000 bits=8"}},
                      SimRun{"view_chain_input_left",
                             {"--fast", "--view", "--cs-pin", "spi", "--modules", "2", "--chain-input",
                              "left", "--", "spi", "1", "0x0f", "1", "0", "0"},
                             0,
                             Strings(8, viewRow(false)),
                             ""},
                      SimRun{"no_view_by_default",
                             {"--fast", "--cs-pin", "spi", "--", "spi", "1", "0x0f", "1"},
                             0,
                             {"0x00 0x00"},
                             "",
                             {},
                             {},
                             true}),
    [](const ::testing::TestParamInfo<SimRun>& info) { return std::string(info.param.name); });

// --gif: the panel written as a GIF; a file that cannot be written ends the
// run with 2, its path named.
class GvnSimGif : public test::ProgramTest {
protected:
    // Not a table row: this test checks a file that gvn-sim writes besides its output, so it calls
    // ProgramTest::run directly and passes no trace option.
    GvnSimGif() : ProgramTest(GVN_SIM) {}
};

TEST_F(GvnSimGif, WrittenAfterTheCommand)
{
    // With --gif, the command's output stays the reply to the two-byte transfer and nothing else.
    test::ProgramResult r =
        run({"--fast", "--cs-pin", "spi", "--gif", path("panel.gif"), "--", "spi", "1", "0x0f", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x00 0x00\n");
    // The file must open with the GIF89a signature; the rest of it is not checked.
    EXPECT_EQ(slurp(path("panel.gif")).substr(0, 6), "GIF89a");

    // Nothing creates the directory none, so the GIF cannot be written. The run then ends with 2
    // even though the spi command succeeded, and its message names the path.
    r = run({"--fast", "--cs-pin", "spi", "--gif", path("none/panel.gif"), "--", "spi", "1", "0x0f", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("gvn-sim: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(path("none/panel.gif")), std::string::npos) << r.err;
}

}  // namespace
