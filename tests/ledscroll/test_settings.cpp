// The settings of modules as bought, by file and by environment: how the
// modules are wired (the panel so wired reads the text upright), their
// brightness, the scroll's pace on the virtual clock, and LOAD on the SPI
// device's own chip select. Bad values stop the command before any kernel
// call; nothing configured is today's run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "configured_fixture.h"
#include "wired_panel.h"

using test::Configured;
using test::expectedPicture;
using test::runCommand;

namespace {

using Lines = std::vector<std::string>;
using test::Variables;

// One accepted configuration: the file's text and the environment variables handed to configure,
// then what the run must show for them, namely the wiring to read the chain through, the intensity
// register value, the pause per column, and whether LOAD sits on the SPI device's own chip select.
struct SettingCase {
    const char* name;
    // The configuration file's text; std::nullopt for the cases that set only environment
    // variables or nothing at all.
    std::optional<std::string> file;
    Variables variables;
    MaxWiring wiring;  // how the panel is wired, as configured
    // Expected intensity, 0 to 15 by the refusals below; it is written into the payload as two hex
    // digits.
    int intensity;
    // Expected milliseconds per column; each traced pause must read usleep of 1000 times this many
    // microseconds.
    int stepMs;
    // Both the expectation and a board setting: when true, the virtual board is built to latch the
    // chain on the SPI chip select, and no sysfs GPIO call may appear.
    bool spiChipSelect;
};

// Printing only the name keeps gtest's messages for a failing parameter short, instead of dumping
// the case's strings and its wiring.
std::ostream& operator<<(std::ostream& os, const SettingCase& c) { return os << c.name; }

// Adds no members of its own: configure, reinstall, board, traced and spiPayloads, used below,
// come from Configured.
class Settings : public Configured, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, PanelBrightnessPaceAndChipSelect)
{
    const SettingCase& c = GetParam();
    // Settings go in first. The board is built afterwards because the case decides whether the
    // builder is told about LOAD on the chip select.
    configure(c.file, c.variables);
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    // Only the cases configured with cs-pin = spi get a board whose chain latches on the SPI
    // device's chip select, so the board's wiring matches the configuration.
    if (c.spiChipSelect)
        builder.loadOnChipSelect();
    reinstall(std::move(builder));
    std::vector<std::string> frames;
    // Each time the command sleeps, the chain is read through the case's wiring, giving one
    // picture per column step. A wrong wiring setting shows up as a rotated or mirrored frame, not
    // as the upright text.
    board().onSleep([&] { frames.push_back(test::wiredPicture(*board().chain(), c.wiring)); });
    // Virtual clock before the run, so the elapsed time below counts only the scroll's own pauses.
    const int64_t start = board().now();

    // The text "Fq" scrolled once; the same command line serves every case, so only the settings
    // differ.
    const test::CommandRun run = runCommand({"Fq", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The panel as wired shows the text upright, step by step.
    ASSERT_EQ(frames.size(), 16u);
    // Three sampled shifts, compared against the same upright picture in every case, since
    // wiredPicture has already undone the configured wiring.
    for (int shift : {0, 3, 11})
        EXPECT_EQ(frames[shift], expectedPicture("Fq", true, 16, shift, 4)) << "step " << shift;

    // Intensity follows the set-up's five broadcasts.
    char intensity[17];
    // Four pairs of register 0A and the intensity byte. For intensity 12 this gives
    // "0A0C0A0C0A0C0A0C", and the 17-byte buffer holds those 16 digits and the terminating NUL.
    snprintf(intensity, sizeof intensity, "0A%02X0A%02X0A%02X0A%02X", c.intensity, c.intensity, c.intensity,
             c.intensity);
    // Checked first so that indexing element 5, the sixth transfer, stays in range. That sixth
    // transfer is the intensity broadcast in the set-up order.
    ASSERT_GE(spiPayloads().size(), 6u);
    EXPECT_EQ(spiPayloads()[5], intensity);
    // The simulated chip's own register must agree, which shows the chain decoded the broadcast
    // and did not just receive the bytes.
    EXPECT_EQ(board().chain()->chip(2).intensity, c.intensity);

    // One pause of step-ms a column, on the virtual clock.
    const Lines sleeps = traced("usleep ");
    // Sixteen pauses, one per frame. With step-ms 30, for example, every line reads "usleep
    // 30000".
    EXPECT_EQ(sleeps, Lines(16, "usleep " + std::to_string(1000 * c.stepMs)));
    // The clock must advance by exactly the sum of the pauses: 16 × 30000 = 480000 for the default
    // pace. Any sleep beyond the scroll's own would break this.
    EXPECT_EQ(board().now() - start, 16 * 1000 * c.stepMs);

    // A frame: eight transfers, with chip-select writes around each unless
    // the SPI device's own chip select latches the chain.
    const Lines trace = board().trace();
    // rfind with position 0 is a prefix test. This finds the first pause; if there is none, pause
    // ends at trace.size(), the count below comes to zero, and the check fails.
    size_t pause = 0;
    while (pause < trace.size() && trace[pause].rfind("usleep ", 0) != 0)
        pause++;
    // The calls strictly between the first two pauses are exactly one frame's traffic.
    size_t next = pause + 1;
    while (next < trace.size() && trace[next].rfind("usleep ", 0) != 0)
        next++;
    // Eight transfers per frame. With a GPIO chip select, each transfer is bracketed by a low and
    // a high write, 8 × 3 = 24 calls; with the SPI chip select only the 8 transfers remain.
    EXPECT_EQ(next - pause - 1, c.spiChipSelect ? 8u : 24u);
    // With LOAD on the SPI chip select, no sysfs GPIO file is ever opened or written. With a GPIO
    // chip select, at least one of each must appear.
    EXPECT_EQ(traced("open /sys/class/gpio").empty(), c.spiChipSelect);
    EXPECT_EQ(traced("write /sys/class/gpio").empty(), c.spiChipSelect);
}

// Wiring expected with nothing configured, the same as module-type fc16. The cases below read its
// fields in order as module rotation, mirror, chain input on the left, and panel turned 180; for
// example, generic is {90, false, false, false}.
constexpr MaxWiring kDefault = {0, false, false, false};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, Settings, ::testing::Values(
    SettingCase{"NothingConfigured", std::nullopt, {}, kDefault, 4, 30, false},
    SettingCase{"FileEveryWiringKey", std::string("module-rotation = 90\nmodule-mirror = yes\nchain-input = left\n"
                                                  "panel-rotation = 180\n"),
                {}, {90, true, true, true}, 4, 30, false},
    SettingCase{"FileRotation180", std::string("module-rotation=180\n"), {}, {180, false, false, false}, 4, 30, false},
    SettingCase{"FileRotation270", std::string("module-rotation = 270 # turned\n"), {}, {270, false, false, false},
                4, 30, false},
    SettingCase{"FileDefaultsSpelledOut", std::string("module-rotation = 0\nmodule-mirror = no\nchain-input = right\n"
                                                      "panel-rotation = 0\nintensity = 4\nstep-ms = 30\n"),
                {}, kDefault, 4, 30, false},
    SettingCase{"EnvironmentWiring", std::nullopt,
                {{"LEDSCROLL_MODULE_ROTATION", "270"}, {"LEDSCROLL_MODULE_MIRROR", "yes"},
                 {"LEDSCROLL_CHAIN_INPUT", "left"}}, {270, true, true, false}, 4, 30, false},
    SettingCase{"EnvironmentPanelTurned", std::nullopt, {{"LEDSCROLL_PANEL_ROTATION", "180"}},
                {0, false, false, true}, 4, 30, false},
    SettingCase{"EnvironmentOverFile", std::string("chain-input = left\nintensity = 9\nstep-ms = 5\n"),
                {{"LEDSCROLL_CHAIN_INPUT", "right"}, {"LEDSCROLL_INTENSITY", "15"}}, kDefault, 15, 5, false},
    SettingCase{"IntensityAndStepByFile", std::string("intensity = 0\nstep-ms = 1000\n"), {}, kDefault, 0, 1000, false},
    SettingCase{"IntensityAndStepByEnvironment", std::nullopt,
                {{"LEDSCROLL_INTENSITY", "12"}, {"LEDSCROLL_STEP_MS", "1"}}, kDefault, 12, 1, false},
    SettingCase{"ModuleTypeGeneric", std::string("module-type = generic\n"), {}, {90, false, false, false}, 4, 30,
                false},
    SettingCase{"ModuleTypeFc16", std::string("module-rotation = 90\nmodule-type = fc16\n"), {}, kDefault, 4, 30,
                false},
    SettingCase{"KeyAfterModuleTypeWins", std::string("module-type = generic\nchain-input = left\n"), {},
                {90, false, true, false}, 4, 30, false},
    SettingCase{"VariableOverModuleTypeVariable", std::nullopt,
                {{"LEDSCROLL_MODULE_TYPE", "generic"}, {"LEDSCROLL_MODULE_ROTATION", "180"}},
                {180, false, false, false}, 4, 30, false},
    SettingCase{"ModuleTypeVariableOverFileKeys", std::string("module-rotation = 270\n"),
                {{"LEDSCROLL_MODULE_TYPE", "fc16"}}, kDefault, 4, 30, false},
    SettingCase{"SpiChipSelectByFile", std::string("cs-pin = spi\n"), {}, kDefault, 4, 30, true},
    SettingCase{"SpiChipSelectByEnvironment", std::nullopt, {{"LEDSCROLL_CS_PIN", "spi"}, {"LEDSCROLL_STEP_MS", "7"}},
                kDefault, 4, 7, true},
    SettingCase{"LongCommentIgnored", "# " + std::string(400, 'c') + "\nintensity = 3 # " + std::string(300, 'd') +
                                          "\n",
                {}, kDefault, 3, 30, false},
    SettingCase{"ByteOrderMark", std::string("\xEF\xBB\xBFintensity = 7\n"), {}, kDefault, 7, 30, false},
    SettingCase{"ByteOrderMarkBeforeComment", std::string("\xEF\xBB\xBF# marquee\nstep-ms = 8\n"), {}, kDefault, 4, 8,
                false},
    SettingCase{"LeadingZerosByFile", std::string("intensity = 0007\nstep-ms = 0000000001\nmodule-rotation = 0090\n"
                                                  "panel-rotation = 0180\n"),
                {}, {90, false, false, true}, 7, 1, false},
    SettingCase{"LeadingZerosByEnvironment", std::nullopt,
                {{"LEDSCROLL_STEP_MS", "00000000000000000000000000000000000000000000000000000000000000000000000000"
                                       "000000000000000000000000000000000000000000000000000000000005"},
                 {"LEDSCROLL_INTENSITY", "00"}, {"LEDSCROLL_MODULE_ROTATION", "000"}},
                kDefault, 0, 5, false},
    SettingCase{"FileOfExactly64KiB", "intensity = 9\n# " + std::string(65536 - 17, 'c') + "\n", {}, kDefault, 9, 30,
                false}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });
// clang-format on

struct RefusalCase {
    // One refused configuration: the file text and variables given to configure, and the single
    // line the command must print to stderr.
    const char* name;
    std::optional<std::string> file;
    Variables variables;
    // naming replaces FILE with the path Configured wrote the file to, so the expected text does
    // not depend on where that file lives.
    const char* error;  // FILE stands for the configuration file's path
};

// Prints only the name, as for SettingCase, so failure messages stay readable.
std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

class Refusals : public Configured, public ::testing::WithParamInterface<RefusalCase> {};

// Every bad value must end the command with status 2 and nothing on stdout. The empty trace shows
// the settings were checked before the virtual board saw a single open, ioctl or write.
TEST_P(Refusals, StatusTwoBeforeAnyKernelCall)
{
    const RefusalCase& c = GetParam();
    configure(c.file, c.variables);
    install(sim::VirtualBoard::make());
    const test::CommandRun run = runCommand({"HI", "1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Exactly the one expected line; a second message or a missing newline fails here.
    EXPECT_EQ(run.err, naming(c.error));
    EXPECT_EQ(board().trace(), Lines{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(BadValues, Refusals, ::testing::Values(
    RefusalCase{"RotationNotAQuarterTurn", std::string("module-rotation = 45\n"), {},
                "ledscroll: FILE:1: module-rotation is not 0, 90, 180 or 270\n"},
    RefusalCase{"RotationNegative", std::nullopt, {{"LEDSCROLL_MODULE_ROTATION", "-90"}},
                "ledscroll: LEDSCROLL_MODULE_ROTATION \"-90\" is not 0, 90, 180 or 270\n"},
    RefusalCase{"MirrorWord", std::string("\nmodule-mirror = true\n"), {},
                "ledscroll: FILE:2: module-mirror is not no or yes\n"},
    RefusalCase{"MirrorCapital", std::nullopt, {{"LEDSCROLL_MODULE_MIRROR", "Yes"}},
                "ledscroll: LEDSCROLL_MODULE_MIRROR \"Yes\" is not no or yes\n"},
    RefusalCase{"ChainInputTop", std::string("chain-input = top\n"), {},
                "ledscroll: FILE:1: chain-input is not right or left\n"},
    RefusalCase{"ChainInputEmpty", std::nullopt, {{"LEDSCROLL_CHAIN_INPUT", ""}},
                "ledscroll: LEDSCROLL_CHAIN_INPUT \"\" is not right or left\n"},
    RefusalCase{"PanelRotation90", std::string("panel-rotation = 90\n"), {},
                "ledscroll: FILE:1: panel-rotation is not 0 or 180\n"},
    RefusalCase{"ModuleTypeUnknown", std::string("module-type = parola\n"), {},
                "ledscroll: FILE:1: module-type is not a known module family (fc16 or generic)\n"},
    RefusalCase{"ModuleTypeVariable", std::nullopt, {{"LEDSCROLL_MODULE_TYPE", "FC16_HW"}},
                "ledscroll: LEDSCROLL_MODULE_TYPE \"FC16_HW\" is not a known module family (fc16 or generic)\n"},
    RefusalCase{"IntensityTooHigh", std::string("intensity = 16\n"), {},
                "ledscroll: FILE:1: intensity is not a number from 0 to 15\n"},
    RefusalCase{"IntensitySigned", std::nullopt, {{"LEDSCROLL_INTENSITY", "+4"}},
                "ledscroll: LEDSCROLL_INTENSITY \"+4\" is not a number from 0 to 15\n"},
    RefusalCase{"IntensityBlank", std::nullopt, {{"LEDSCROLL_INTENSITY", " 4"}},
                "ledscroll: LEDSCROLL_INTENSITY \" 4\" is not a number from 0 to 15\n"},
    RefusalCase{"StepZero", std::string("step-ms = 0\n"), {},
                "ledscroll: FILE:1: step-ms is not a number of milliseconds from 1 to 1000\n"},
    RefusalCase{"StepTooLong", std::nullopt, {{"LEDSCROLL_STEP_MS", "1001"}},
                "ledscroll: LEDSCROLL_STEP_MS \"1001\" is not a number of milliseconds from 1 to 1000\n"},
    RefusalCase{"StepHuge", std::nullopt, {{"LEDSCROLL_STEP_MS", "99999999999999999999"}},
                "ledscroll: LEDSCROLL_STEP_MS \"99999999999999999999\" is not a number of milliseconds from 1 to "
                "1000\n"},
    RefusalCase{"ChipSelectSpiCapital", std::string("cs-pin = SPI\n"), {},
                "ledscroll: FILE:1: cs-pin is not a header pin (1 to 43) or spi\n"},
    RefusalCase{"VariableWithNewlineStaysOneLine", std::nullopt, {{"LEDSCROLL_MODULE_ROTATION", "90\nok \"\\"}},
                "ledscroll: LEDSCROLL_MODULE_ROTATION \"90\\x0Aok \\\"\\\\\" is not 0, 90, 180 or 270\n"},
    RefusalCase{"LongVariableIsCut", std::nullopt, {{"LEDSCROLL_STEP_MS", "1234567890123456789012345678901234567890"
                                                                          "1234567890123456789012345678901234567890"}},
                "ledscroll: LEDSCROLL_STEP_MS \"1234567890123456789012345678901234567890123456789012345678901234...\" "
                "is not a number of milliseconds from 1 to 1000\n"},
    RefusalCase{"BadVariableAfterGoodFile", std::string("intensity = 2\n"), {{"LEDSCROLL_STEP_MS", "fast"}},
                "ledscroll: LEDSCROLL_STEP_MS \"fast\" is not a number of milliseconds from 1 to 1000\n"},
    RefusalCase{"LeadingZerosStillTooHigh", std::string("step-ms = 00001001\n"), {},
                "ledscroll: FILE:1: step-ms is not a number of milliseconds from 1 to 1000\n"},
    RefusalCase{"LeadingZerosOfZero", std::nullopt, {{"LEDSCROLL_STEP_MS", "0000000000000"}},
                "ledscroll: LEDSCROLL_STEP_MS \"0000000000000\" is not a number of milliseconds from 1 to 1000\n"},
    RefusalCase{"LongNumberPastTheRange", std::string("intensity = 000000000000000000000000000016\n"), {},
                "ledscroll: FILE:1: intensity is not a number from 0 to 15\n"},
    RefusalCase{"RotationNotAQuarterTurnWithZeros", std::string("module-rotation = 0045\n"), {},
                "ledscroll: FILE:1: module-rotation is not 0, 90, 180 or 270\n"},
    RefusalCase{"PanelRotationSigned", std::nullopt, {{"LEDSCROLL_PANEL_ROTATION", "+180"}},
                "ledscroll: LEDSCROLL_PANEL_ROTATION \"+180\" is not 0 or 180\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });
// clang-format on

// The configuration file's own edge cases, each named by the file and line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(FileEdges, Refusals, ::testing::Values(
    RefusalCase{"NulByte", std::string("intensity = 4\ncs-pin = 2\0" "4\n", 26), {},
                "ledscroll: FILE:2: the line holds a NUL byte\n"},
    RefusalCase{"NulByteInLongLine", std::string("cs-pin = 24") + std::string(1, '\0') + std::string(300, 'x') + "\n",
                {}, "ledscroll: FILE:1: the line holds a NUL byte\n"},
    RefusalCase{"LongLineBeforeComment", "\n\nspi-device = /dev/" + std::string(300, 'x') + " # why\n", {},
                "ledscroll: FILE:3: the line is longer than 256 bytes\n"},
    RefusalCase{"LongLineAfterLongComment", "# " + std::string(300, 'c') + "\nstep-ms = " + std::string(300, '1') +
                                                "\n",
                {}, "ledscroll: FILE:2: the line is longer than 256 bytes\n"},
    RefusalCase{"NamedDirectory", std::nullopt, {{"LEDSCROLL_CONFIG", "/tmp"}},
                "ledscroll: /tmp: not a regular file (a directory)\n"},
    RefusalCase{"LargerThan64KiB", "intensity = 9\n# " + std::string(65536 - 16, 'c') + "\n", {},
                "ledscroll: FILE: larger than 64 KiB (65537 bytes)\n"},
    RefusalCase{"ByteOrderMarkOnlyAtTheStart", std::string("intensity = 4\n\xEF\xBB\xBFstep-ms = 5\n"), {},
                "ledscroll: FILE:2: unknown key (the keys are spi-device, cs-pin, module-type, module-rotation, "
                "module-mirror, chain-input, panel-rotation, intensity, step-ms and gpio)\n"},
    RefusalCase{"TwoByteOrderMarks", std::string("\xEF\xBB\xBF\xEF\xBB\xBFintensity = 4\n"), {},
                "ledscroll: FILE:1: unknown key (the keys are spi-device, cs-pin, module-type, module-rotation, "
                "module-mirror, chain-input, panel-rotation, intensity, step-ms and gpio)\n"},
    RefusalCase{"NamedPathWithNewline", std::nullopt, {{"LEDSCROLL_CONFIG", "/nonexistent/a\nb"}},
                "ledscroll: LEDSCROLL_CONFIG names /nonexistent/a\\x0Ab, which cannot be read: No such file or "
                "directory\n"},
    RefusalCase{"NamedNothing", std::nullopt, {{"LEDSCROLL_CONFIG", ""}},
                "ledscroll: LEDSCROLL_CONFIG is empty; it must name a configuration file\n"},
    RefusalCase{"DeviceLeavingDev", std::string("spi-device = /dev/../tmp/x\n"), {},
                "ledscroll: FILE:1: spi-device has a . or .. component (it must name a device under /dev/ "
                "directly)\n"},
    RefusalCase{"DeviceLeavingDevDeeper", std::string("# SPI\nspi-device = /dev/spi/../../etc/passwd\n"), {},
                "ledscroll: FILE:2: spi-device has a . or .. component (it must name a device under /dev/ "
                "directly)\n"},
    RefusalCase{"DeviceDotComponent", std::nullopt, {{"LEDSCROLL_SPI_DEVICE", "/dev/./spidev0.0"}},
                "ledscroll: LEDSCROLL_SPI_DEVICE \"/dev/./spidev0.0\" has a . or .. component (it must name a "
                "device under /dev/ directly)\n"},
    RefusalCase{"DeviceDotDotByEnvironment", std::nullopt, {{"LEDSCROLL_SPI_DEVICE", "/dev/.."}},
                "ledscroll: LEDSCROLL_SPI_DEVICE \"/dev/..\" has a . or .. component (it must name a device under "
                "/dev/ directly)\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });
// clang-format on

// LEDSCROLL_CONFIG naming what is no regular file: refused unread, the
// open never waiting (a FIFO without a writer, a terminal) and nothing
// read from a file that never ends.
enum class Special { kFifo, kZero, kNull, kTerminal, kDirectory, kLinkToZero, kSparseGiB };

// why is the text expected after the path and ": " in the refusal line.
struct SpecialCase {
    const char* name;
    Special kind;
    const char* why;
};

// Names the case in gtest output, as for the other parameter types.
std::ostream& operator<<(std::ostream& os, const SpecialCase& c) { return os << c.name; }

// Creates each special file in a scratch directory made fresh for every test, and removes what it
// made in TearDown.
class NotARegularFile : public Configured, public ::testing::WithParamInterface<SpecialCase> {
protected:
    void SetUp() override
    {
        // Base set-up first, so Configured's own state exists before the scratch directory is
        // added.
        Configured::SetUp();
        // mkdtemp overwrites the XXXXXX in place, so pattern holds the directory's name
        // afterwards. A failure stops the test at once through ASSERT.
        char pattern[] = "/tmp/ledscroll-special.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
    }
    void TearDown() override
    {
        // Only the terminal case opens the pseudo-terminal master; it is kept open until here so
        // the slave path stays valid during the run.
        if (terminal_ >= 0)
            close(terminal_);
        // Unlinks every name any case may have created; names a case did not create simply fail to
        // unlink. The directory must be empty before rmdir can remove it.
        for (const char* name : {"/fifo", "/link", "/sparse"})
            unlink((scratch_ + name).c_str());
        rmdir(scratch_.c_str());
        Configured::TearDown();
    }
    // The path of a file of that kind.
    std::string make(Special kind)
    {
        switch (kind) {
        case Special::kFifo:
            EXPECT_EQ(mkfifo((scratch_ + "/fifo").c_str(), 0600), 0);
            return scratch_ + "/fifo";
        case Special::kZero: return "/dev/zero";
        case Special::kNull: return "/dev/null";
        case Special::kTerminal:
            // posix_openpt, grantpt and unlockpt make a usable slave terminal, and ptsname gives
            // its path. Opening that path without a writer or reader on the other side must not
            // block the command.
            terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
            EXPECT_GE(terminal_, 0);
            EXPECT_EQ(grantpt(terminal_), 0);
            EXPECT_EQ(unlockpt(terminal_), 0);
            return ptsname(terminal_);
        case Special::kDirectory: return scratch_;
        // A symlink to /dev/zero. The expected reason names a character device, so the link must
        // be followed and refused by what it points to.
        case Special::kLinkToZero:
            EXPECT_EQ(symlink("/dev/zero", (scratch_ + "/link").c_str()), 0);
            return scratch_ + "/link";
        // ftruncate to 1 << 30 = 1073741824 bytes writes no data. The refusal must come from the
        // size alone, since reading a gibibyte would be the failure being tested.
        case Special::kSparseGiB: {
            const std::string path = scratch_ + "/sparse";
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(ftruncate(fd, off_t{1} << 30), 0);
            close(fd);
            return path;
        }
        }
        // Reached only by a value outside the listed enumerators.
        return "";
    }
    std::string scratch_;
    int terminal_ = -1;
};

// The special file is named through LEDSCROLL_CONFIG, so no configuration text is written for
// these cases.
TEST_P(NotARegularFile, RefusedUnreadWithStatusTwo)
{
    const SpecialCase& c = GetParam();
    const std::string path = make(c.kind);
    // Overwrite flag 1 replaces any LEDSCROLL_CONFIG already in the environment.
    setenv("LEDSCROLL_CONFIG", path.c_str(), 1);
    install(sim::VirtualBoard::make());
    const test::CommandRun run = runCommand({"HI", "1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Path and reason on one line, with status 2 and an empty trace, just as for the other
    // refusals.
    EXPECT_EQ(run.err, "ledscroll: " + path + ": " + c.why + "\n");
    EXPECT_EQ(board().trace(), Lines{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile, ::testing::Values(
    SpecialCase{"Fifo", Special::kFifo, "not a regular file (a FIFO)"},
    SpecialCase{"DevZero", Special::kZero, "not a regular file (a character device)"},
    SpecialCase{"DevNull", Special::kNull, "not a regular file (a character device)"},
    SpecialCase{"Terminal", Special::kTerminal, "not a regular file (a character device)"},
    SpecialCase{"Directory", Special::kDirectory, "not a regular file (a directory)"},
    SpecialCase{"LinkToDevZero", Special::kLinkToZero, "not a regular file (a character device)"},
    SpecialCase{"SparseGibibyte", Special::kSparseGiB, "larger than 64 KiB (1073741824 bytes)"}),
    [](const ::testing::TestParamInfo<SpecialCase>& info) { return std::string(info.param.name); });
// clang-format on

// Names that only look like . or .. are device names like any other.
TEST_F(Configured, DotsInsideANameAreAccepted)
{
    // ".." appears inside a component here, not as a whole component, so the dot check must let
    // this name through.
    configure(std::string("spi-device = /dev/spi..dev.0\n"), {});
    // chainOn places the simulated chain on that device, so the run only succeeds if the command
    // opens the configured name unchanged.
    install(sim::VirtualBoard::make().chainOn("/dev/spi..dev.0"));
    const test::CommandRun run = runCommand({"HI", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Exactly one open under /dev/spi, of the configured name and read-write, which shows that the
    // name was neither rewritten nor resolved.
    EXPECT_EQ(traced("open /dev/spi"), Lines{"open /dev/spi..dev.0 rw"});
}

}  // namespace
