// The library's I2C session and input reads with each kernel call of the
// run failing in turn (fault_sweep.h): each faulted run prints only its
// documented lines, returns what the library documents for the failure
// and leaves no descriptor open.
#include <errno.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "fault_sweep.h"
#include "gorvane.h"
#include "i2c_sensor.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using i2c::initialRegisters;
using i2c::kSensor;
using test::Fault;
using test::startsWith;

const Bytes kData = {0xAA, 0x00, 0x7F};

struct I2cRun {
    int fd = -2;
    int openError = 0;
    int wrote = -2;
    int read = -2;
    Bytes buf = Bytes(3, 0x5A);
    std::string err;
};

// Open, write three bytes at register 0x10, read them back, close.
I2cRun runI2c()
{
    I2cRun run;
    run.err = test::stderrOf([&] {
        errno = 0;
        run.fd = GvnOpenI2C(1, kSensor);
        run.openError = errno;
        if (run.fd >= 0) {
            run.wrote = GvnWriteI2C(run.fd, 0x10, kData.data(), static_cast<int>(kData.size()));
            run.read = GvnReadI2C(run.fd, 0x10, run.buf.data(), static_cast<int>(run.buf.size()));
            GvnCloseI2C(run.fd);
        }
    });
    return run;
}

class I2cFaults : public test::BoardTest {
protected:
    sim::VirtualBoard& installSensor()
    {
        return reinstall(sim::VirtualBoard::make().i2cDevice(1, kSensor, initialRegisters()));
    }
};

TEST_F(I2cFaults, EachCallFailingInTurn)
{
    installSensor();
    const I2cRun clean = runI2c();
    ASSERT_EQ(clean.wrote, 4);
    ASSERT_EQ(clean.read, 3);
    const Lines calls = board().trace();
    ASSERT_EQ(calls.size(), 6u);  // open, select, write, register, read, close

    test::sweepFaults(calls, [&](size_t i, const Fault& fault) {
        installSensor();
        const auto plan = fault.plan(i);
        const I2cRun run = runI2c();
        ASSERT_EQ(plan->injected(), 1);
        const Lines trace = board().trace();
        ASSERT_NO_FATAL_FAILURE(test::expectFaultedTrace(trace, calls, i, fault));

        const bool openFailed = i == 0 && fault.error != 0;
        const bool selectFailed = i == 1;
        EXPECT_EQ(run.err, openFailed     ? "Failed to open the i2c bus\n"
                           : selectFailed ? "Failed to acquire bus access or talk to slave\n"
                                          : "");
        if (openFailed || selectFailed) {
            EXPECT_EQ(run.fd, -1);
            EXPECT_EQ(run.openError, fault.error);
            EXPECT_EQ(trace.size(), openFailed ? 1u : 3u);
        } else {
            EXPECT_GE(run.fd, 0);
        }

        // The write: whole, cut, or refused; the device holds what came.
        Bytes expected = initialRegisters();
        if (i == 2 && fault.error == 0) {
            EXPECT_EQ(run.wrote, static_cast<int>(fault.shortBytes));
            for (size_t k = 0; k + 1 < fault.shortBytes; k++)
                expected[0x10 + k] = kData[k];
        } else if (i == 2) {
            EXPECT_EQ(run.wrote, -1);
        } else if (i > 2) {
            EXPECT_EQ(run.wrote, 4);
            std::copy(kData.begin(), kData.end(), expected.begin() + 0x10);
        }
        EXPECT_EQ(board().i2cRegisters(1, kSensor), expected);

        // The read: what the device holds, or -1 with the buffer as it was
        // and, when the register write failed, no read attempted.
        if (i == 3 || i == 4) {
            EXPECT_EQ(run.read, -1);
            EXPECT_EQ(run.buf, Bytes(3, 0x5A));
            EXPECT_EQ(trace.size(), i == 3 ? 5u : 6u);
        } else if (i >= 2) {
            EXPECT_EQ(run.read, 3);
            EXPECT_EQ(run.buf, Bytes(expected.begin() + 0x10, expected.begin() + 0x13));
        }
        EXPECT_EQ(board().openDescriptors(), 0);
    });
}

// Reading an input line twice (high, then low) and releasing it, through
// sysfs or the character device: a read that fails reports its line and
// -1; the next read tries again.
class InputFaults : public test::BoardTest, public ::testing::WithParamInterface<int> {
protected:
    // The Raspberry Pi identified with the way of the test's parameter.
    void identify()
    {
        remove();
        test::resetLibrary();
        GvnSetGPIOInterface(GetParam());
        install("Raspberry Pi");
    }
    struct Reads {
        int first;
        int second;
        std::string err;
    };
    Reads reads()
    {
        Reads r;
        r.err = test::stderrOf([&] {
            GvnAddGPIO(11, 1);
            board().setInput(17, 1);
            r.first = GvnReadGPIO(11);
            board().setInput(17, 0);
            r.second = GvnReadGPIO(11);
            GvnRemoveGPIO(11);
        });
        return r;
    }
};

TEST_P(InputFaults, EachCallFailingInTurn)
{
    identify();
    const Reads clean = reads();
    ASSERT_EQ(clean.first, 1);
    ASSERT_EQ(clean.second, 0);
    const Lines calls = board().trace();

    test::sweepFaults(calls, [&](size_t i, const Fault& fault) {
        identify();
        const auto plan = fault.plan(i);
        const Reads r = reads();
        ASSERT_EQ(plan->injected(), 1);
        ASSERT_NO_FATAL_FAILURE(test::expectFaultedTrace(board().trace(), calls, i, fault));

        std::string err;
        for (int result : {r.first, r.second}) {
            if (result == -1)
                err += "Error reading from GPIO 17\n";
        }
        EXPECT_TRUE(r.first == clean.first || r.first == -1) << r.first;
        EXPECT_TRUE(r.second == clean.second || r.second == -1) << r.second;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(board().openDescriptors(), 0);
        const bool unexportHit = startsWith(calls[i], "open /sys/class/gpio/unexport") ||
                                 startsWith(calls[i], "write /sys/class/gpio/unexport");
        EXPECT_EQ(board().exported(17), unexportHit);
        EXPECT_FALSE(board().requested(17));
    });
}

INSTANTIATE_TEST_SUITE_P(Ways, InputFaults, ::testing::Values(GVN_GPIO_SYSFS, GVN_GPIO_CDEV),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == GVN_GPIO_CDEV ? "Cdev" : "Sysfs");
                         });

}  // namespace
