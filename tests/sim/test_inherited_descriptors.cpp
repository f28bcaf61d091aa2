// What the shell of a command run through system() would inherit: the
// descriptors open without O_CLOEXEC as it runs.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "kernel.h"
#include "sim_fixture.h"

using sim_test::BoardTest;
using sim_test::kDefaultSpidev;
using sim_test::Lines;

namespace {

// One case: how the descriptor is opened and whether it is closed before the command runs, with
// the paths the command must be listed as inheriting.
struct Inheritance {
    const char* name;
    int flags;         // open flags besides the access mode
    bool closedFirst;  // closed before the command runs
    Lines inherited;
};

std::ostream& operator<<(std::ostream& os, const Inheritance& c) { return os << c.name; }

// Only a descriptor opened without O_CLOEXEC and still open when the command runs is listed; the
// other three cases list nothing.
const Inheritance kInheritances[] = {
    {"OpenWithoutCloseOnExec", 0, false, {"/run/machine.id"}},
    {"OpenWithCloseOnExec", O_CLOEXEC, false, {}},
    {"ClosedBefore", 0, true, {}},
    {"CloseOnExecAndClosedBefore", O_CLOEXEC, true, {}},
};

class CommandInheritance : public BoardTest, public ::testing::WithParamInterface<Inheritance> {};

TEST_P(CommandInheritance, OnlyDescriptorsOpenWithoutCloseOnExecAreListed)
{
    const Inheritance& c = GetParam();
    // A fresh virtual board is installed first, so kernelOpen and kernelSystem act on it.
    install(sim::VirtualBoard::make());
    int fd = kernelOpen("/run/machine.id", O_RDONLY | c.flags);
    ASSERT_GE(fd, 0);
    if (c.closedFirst) {
        EXPECT_EQ(kernelClose(fd), 0);
    }
    // The command is recorded whatever it inherits, so commands() holds it in every case.
    EXPECT_EQ(kernelSystem("gpio mode 5 up"), 0);
    EXPECT_EQ(board().inheritedByCommands(), c.inherited);
    EXPECT_EQ(board().commands(), Lines{"gpio mode 5 up"});
    // The open's line shows the access mode only.
    EXPECT_EQ(board().trace().front(), "open /run/machine.id r");
}

INSTANTIATE_TEST_SUITE_P(Descriptors, CommandInheritance, ::testing::ValuesIn(kInheritances),
                         [](const ::testing::TestParamInfo<Inheritance>& info) { return info.param.name; });

TEST_F(BoardTest, EachCommandListsWhatIsOpenWithoutCloseOnExecAsItRuns)
{
    install(sim::VirtualBoard::make());
    int id = kernelOpen("/run/machine.id", O_RDONLY);
    int spi = kernelOpen(kDefaultSpidev, O_RDWR | O_CLOEXEC);
    int exp = kernelOpen("/sys/class/gpio/export", O_WRONLY);
    ASSERT_GE(id, 0);
    ASSERT_GE(spi, 0);
    ASSERT_GE(exp, 0);
    kernelSystem("gpio mode 5 up");
    kernelClose(id);
    // A descriptor number used again, this time close-on-exec.
    EXPECT_EQ(kernelOpen("/run/machine.id", O_RDONLY | O_CLOEXEC), id);
    // Only export is inherited this time, because machine.id's reused number carries the new
    // open's close-on-exec flag, not the old one's.
    kernelSystem("gpio mode 6 up");
    kernelClose(id);
    kernelClose(spi);
    kernelClose(exp);
    // All three are closed by now, so this command inherits nothing. The listed paths therefore
    // belong to the first two commands: machine.id once, export twice and spidev never.
    kernelSystem("gpio mode 7 up");

    EXPECT_EQ(board().commands(), (Lines{"gpio mode 5 up", "gpio mode 6 up", "gpio mode 7 up"}));
    EXPECT_EQ(board().inheritedByCommands(),
              (Lines{"/run/machine.id", "/sys/class/gpio/export", "/sys/class/gpio/export"}));
    // Each open is traced with only its access mode, as r, rw or w, and the reopen is traced too.
    EXPECT_EQ(traced("open "), (Lines{"open /run/machine.id r", "open /dev/spidev1.1 rw",
                                      "open /sys/class/gpio/export w", "open /run/machine.id r"}));
}

}  // namespace
