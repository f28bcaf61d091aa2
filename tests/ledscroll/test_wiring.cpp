// The wiring a cabinet configures: /etc/ledscroll.conf (here the file
// LEDSCROLL_CONFIG names) and the environment choose the spidev device and
// the LOAD pin; a bad line or value stops the command before any kernel
// call, its line naming the file's line but never quoting it; nothing
// configured is today's wiring.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "configured_fixture.h"

using test::Configured;
using test::runCommand;

namespace {

using Lines = std::vector<std::string>;

struct WiringCase {
    const char* name;
    std::optional<std::string> file;  // the configuration file's content
    const char* device;               // LEDSCROLL_SPI_DEVICE, null for unset
    const char* pin;                  // LEDSCROLL_CS_PIN, null for unset
    const char* opened;               // the spidev device the run opens; null: refused
    int loadGpio;                     // the GPIO driven as LOAD (Raspberry Pi numbers)
    const char* error;                // standard error of a refused run
};

std::ostream& operator<<(std::ostream& os, const WiringCase& c) { return os << c.name; }

class Wiring : public Configured, public ::testing::WithParamInterface<WiringCase> {
protected:
    void configure(const WiringCase& c)
    {
        Configured::configure(c.file, {{"LEDSCROLL_SPI_DEVICE", c.device}, {"LEDSCROLL_CS_PIN", c.pin}});
    }
};

TEST_P(Wiring, ChoosesTheDeviceAndPinOrRefuses)
{
    const WiringCase& c = GetParam();
    configure(c);
    // The chain where the configuration says it is, so a good run scrolls.
    install(sim::VirtualBoard::make()
                .chainOn(c.opened ? c.opened : "/dev/spidev1.1")
                .loadPin(c.loadGpio == 7 ? 26 : 24));
    const test::CommandRun run = runCommand({"HI", "1"});
    if (c.opened == nullptr) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, naming(c.error));
        EXPECT_EQ(board().trace(), Lines{});  // refused before any kernel call
        return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(traced("open /dev/spidev"), Lines{std::string("open ") + c.opened + " rw"});
    EXPECT_EQ(traced("write /sys/class/gpio/export"),
              Lines{"write /sys/class/gpio/export \"" + std::to_string(c.loadGpio) + "\""});
    EXPECT_EQ(board().chain()->latches(), 8u + 8u * 16u);  // set-up and shutdown, 16 steps of 8 rows
}

// Raspberry Pi: header pin 24 is GPIO 8, pin 26 GPIO 7.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Sources, Wiring, ::testing::Values(
    WiringCase{"NothingConfigured", std::nullopt, nullptr, nullptr, "/dev/spidev1.1", 8, nullptr},
    WiringCase{"EmptyFile", std::string(""), nullptr, nullptr, "/dev/spidev1.1", 8, nullptr},
    WiringCase{"FileBoth", std::string("# SPI0 on the header\nspi-device = /dev/spidev0.0\n\n  cs-pin=26  # CE1\n"),
               nullptr, nullptr, "/dev/spidev0.0", 7, nullptr},
    WiringCase{"FileDeviceOnly", std::string("spi-device = /dev/spidev0.1\n"), nullptr, nullptr,
               "/dev/spidev0.1", 8, nullptr},
    WiringCase{"LaterLineWins", std::string("cs-pin = 24\ncs-pin = 26\n"), nullptr, nullptr,
               "/dev/spidev1.1", 7, nullptr},
    WiringCase{"EnvironmentOverFile", std::string("spi-device = /dev/spidev2.0\ncs-pin = 24\n"),
               "/dev/spidev0.0", "26", "/dev/spidev0.0", 7, nullptr},
    WiringCase{"EnvironmentOnly", std::nullopt, "/dev/spidev0.0", nullptr, "/dev/spidev0.0", 8, nullptr},
    WiringCase{"FilePinWithLeadingZeros", std::string("cs-pin = 0026\n"), nullptr, nullptr, "/dev/spidev1.1", 7,
               nullptr},
    WiringCase{"PinWithManyLeadingZeros", std::nullopt, nullptr, "00000000000000000024", "/dev/spidev1.1", 8,
               nullptr},
    WiringCase{"PinBeyondEveryHeader", std::nullopt, nullptr, "99", nullptr, 0,
               "ledscroll: LEDSCROLL_CS_PIN \"99\" is not a header pin (1 to 43) or spi\n"},
    WiringCase{"PinNotANumber", std::nullopt, nullptr, "24x", nullptr, 0,
               "ledscroll: LEDSCROLL_CS_PIN \"24x\" is not a header pin (1 to 43) or spi\n"},
    WiringCase{"PinEmpty", std::nullopt, nullptr, "", nullptr, 0,
               "ledscroll: LEDSCROLL_CS_PIN \"\" is not a header pin (1 to 43) or spi\n"},
    WiringCase{"DeviceOutsideDev", std::nullopt, "spidev0.0", nullptr, nullptr, 0,
               "ledscroll: LEDSCROLL_SPI_DEVICE \"spidev0.0\" is not a device path under /dev/\n"},
    WiringCase{"FileLineWithoutEquals", std::string("spi-device /dev/spidev0.0\n"), nullptr, nullptr, nullptr, 0,
               "ledscroll: FILE:1: expected key = value\n"},
    WiringCase{"FileUnknownKey", std::string("\nspi_device = /dev/spidev0.0\n"), nullptr, nullptr, nullptr, 0,
               "ledscroll: FILE:2: unknown key (the keys are spi-device, cs-pin, module-type, module-rotation, "
               "module-mirror, chain-input, panel-rotation, intensity, step-ms and gpio)\n"},
    WiringCase{"FileBadPin", std::string("cs-pin = 0\n"), nullptr, nullptr, nullptr, 0,
               "ledscroll: FILE:1: cs-pin is not a header pin (1 to 43) or spi\n"},
    WiringCase{"FileDeviceWithBlank", std::string("spi-device = /dev/spi dev\n"), nullptr, nullptr, nullptr, 0,
               "ledscroll: FILE:1: spi-device holds a blank or control character\n"},
    WiringCase{"FileDeviceOutsideDev", std::string("cs-pin = 26\nspi-device = spidev0.0\n"), nullptr, nullptr,
               nullptr, 0, "ledscroll: FILE:2: spi-device is not a device path under /dev/\n"},
    WiringCase{"FileDeviceTooLong", std::string("spi-device = /dev/") + std::string(60, 'x') + "\n", nullptr,
               nullptr, nullptr, 0, "ledscroll: FILE:1: spi-device is too long for a device path\n"},
    WiringCase{"FileLineTooLong", std::string("spi-device = /dev/") + std::string(300, 'x') + "\n", nullptr,
               nullptr, nullptr, 0, "ledscroll: FILE:1: the line is longer than 256 bytes\n"},
    WiringCase{"FileErrorBeatsGoodEnvironment", std::string("cs-pin = 44\n"), "/dev/spidev0.0", "26", nullptr, 0,
               "ledscroll: FILE:1: cs-pin is not a header pin (1 to 43) or spi\n"}),
    [](const ::testing::TestParamInfo<WiringCase>& info) { return std::string(info.param.name); });
// clang-format on

// A LOAD pin the board has no GPIO on (the NanoPi Duo's and M4's default
// pin 24, a power pin, a pin past the header): on some boards it is the SPI
// controller's own chip select, so the run goes on exactly as with cs-pin =
// spi, and says so. Here the chain is latched by that chip select.
struct NoLineCase {
    const char* name;
    const char* board;
    std::optional<std::string> file;
    const char* pin;  // LEDSCROLL_CS_PIN, null for unset
    int shownPin;
};

std::ostream& operator<<(std::ostream& os, const NoLineCase& c) { return os << c.name; }

class LoadPinWithoutLine : public Configured, public ::testing::WithParamInterface<NoLineCase> {
protected:
    // The run's trace, and the panel at each step.
    Lines scroll(std::vector<std::string>* frames)
    {
        sim::BoardBuilder builder = sim::VirtualBoard::make().board(GetParam().board);
        builder.loadOnChipSelect();
        reinstall(std::move(builder));
        board().onSleep([&] { frames->push_back(board().picture()); });
        run_ = runCommand({"HI", "1"});
        return board().trace();
    }
    test::CommandRun run_;
};

TEST_P(LoadPinWithoutLine, RunsAsWithTheDevicesChipSelectAndSaysSo)
{
    const NoLineCase& c = GetParam();
    configure(c.file, {{"LEDSCROLL_CS_PIN", "spi"}});
    std::vector<std::string> spiFrames;
    const Lines spiTrace = scroll(&spiFrames);
    ASSERT_EQ(run_.status, 0) << run_.err;

    if (c.pin)
        setenv("LEDSCROLL_CS_PIN", c.pin, 1);
    else
        unsetenv("LEDSCROLL_CS_PIN");
    std::vector<std::string> frames;
    const Lines trace = scroll(&frames);
    EXPECT_EQ(run_.status, 0);
    EXPECT_EQ(run_.out, "Loops: 1\nSending HI...\n");
    EXPECT_EQ(run_.err,
              "ledscroll: header pin " + std::to_string(c.shownPin) + " has no GPIO on " + c.board +
                  ": only the SPI device's own chip select frames the transfers (as with cs-pin = spi)\n");
    EXPECT_EQ(trace, spiTrace);  // no line exported, requested or driven for LOAD
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_EQ(frames, spiFrames);
    EXPECT_EQ(frames[3], test::expectedPicture("HI", true, 16, 3, 4));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Boards, LoadPinWithoutLine, ::testing::Values(
    NoLineCase{"NanoPiDuoDefault", "NanoPi Duo", std::nullopt, nullptr, 24},
    NoLineCase{"NanoPiM4Default", "NanoPi M4", std::nullopt, nullptr, 24},
    NoLineCase{"NanoPiDuoCharacterDevice", "NanoPi Duo", std::string("gpio = cdev\n"), nullptr, 24},
    NoLineCase{"PowerPinByFile", "Raspberry Pi", std::string("cs-pin = 1\n"), nullptr, 1},
    NoLineCase{"PastTheHeader", "Raspberry Pi", std::nullopt, "43", 43}),
    [](const ::testing::TestParamInfo<NoLineCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Wiring, NamedFileThatCannotBeReadIsAnError)
{
    setenv("LEDSCROLL_CONFIG", "/nonexistent/ledscroll.conf", 1);
    install(sim::VirtualBoard::make());
    const test::CommandRun run = runCommand({"HI"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "ledscroll: LEDSCROLL_CONFIG names /nonexistent/ledscroll.conf, which cannot be read: No such "
              "file or directory\n");
    EXPECT_EQ(board().trace(), Lines{});
}

// The usage errors come first: a run without TEXT says so whatever the
// configuration holds.
TEST_F(Wiring, UsageBeforeConfiguration)
{
    setenv("LEDSCROLL_CS_PIN", "99", 1);
    install(sim::VirtualBoard::make());
    const test::CommandRun run = runCommand({});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Usage: ledscroll TEXT [PASSES] [ARG3] [ARG4]\n");
}

}  // namespace
