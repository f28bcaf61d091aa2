// gvn ir where the system wakes the watcher thread late (700 µs after each
// edge it is woken for): the sysfs way times its own wake-ups and decodes
// nothing, the character device's events carry the kernel's timestamps and
// every NEC frame decodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "capture.h"
#include "gorvane.h"
#include "gvn.h"
#include "stimulus.h"

namespace {

struct LateCase {
    const char* name;
    const char* way;  // gvn's --gpio
    int64_t late;     // how late the watcher thread wakes, µs
    int decoded;      // NEC lines printed
};

class LateIr : public test::BoardTest, public ::testing::WithParamInterface<LateCase> {};

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST_P(LateIr, DecodesEveryFrameOnlyOnEvents)
{
    sim::VirtualBoard& b =
        install(sim::VirtualBoard::make().board("Orange Pi Zero").lateWakeups(GetParam().late));
    std::vector<sim::Stimulus> frames(3);
    const char* const texts[3] = {"0x04:0x08@10", "0x10:0x20@300", "0x45:0x46@600"};
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(sim::parseNecStimulus(texts[i], &frames[i]), "");
    sim::scheduleStimuli(b, frames);

    std::vector<std::string> args = {"gvn", "--gpio", GetParam().way, "ir", "--count", "3", "--timeout", "1"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = -1;
    const test::Output printed =
        test::capture([&] { status = tool::gvnMain(static_cast<int>(args.size()), argv.data()); });
    EXPECT_EQ(count(printed.out, "NEC address="), static_cast<size_t>(GetParam().decoded)) << printed.out;
    if (GetParam().decoded == 3) {
        EXPECT_EQ(status, 0);
        EXPECT_NE(printed.out.find("NEC address=0x04 command=0x08\n"), std::string::npos);
        EXPECT_NE(printed.out.find("NEC address=0x45 command=0x46\n"), std::string::npos);
    }
    EXPECT_EQ(GvnGetGPIOInterface(), std::string(GetParam().way) == "cdev" ? GVN_GPIO_CDEV : GVN_GPIO_SYSFS);
    b.settle();
    // Watchers end at their next timeout.
    test::stdoutOf([&] { b.advance(3000000); });
}

INSTANTIATE_TEST_SUITE_P(Ways, LateIr,
                         ::testing::Values(LateCase{"SysfsOnTime", "sysfs", 0, 3},
                                           LateCase{"SysfsLate", "sysfs", 700, 0},
                                           LateCase{"CdevLate", "cdev", 700, 3}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
