// bench_scroller as make bench runs it: on the sink every benchmark's chain
// sets up and each benchmark gives a figure; on a sink that shows one of a
// board's faults it stops before any figure, with the library's line, a
// line naming the call the sink refused, and status 1.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using test::linesOf;

class BenchScroller : public test::ProgramTest {
protected:
    BenchScroller() : ProgramTest(BENCH_SCROLLER) {}
    void TearDown() override
    {
        unsetenv("BENCH_SINK_FAULT");
        ProgramTest::TearDown();
    }
    // As short a run as Google Benchmark allows: every benchmark still
    // sets its chain up and runs its loop.
    test::ProgramResult runBriefly() { return run({"--benchmark_min_time=0.001", "--benchmark_format=csv"}); }
};

// Each CSV row's name and error column, by the header's column names.
struct Row {
    std::string name;
    std::string error;
};

std::vector<Row> rowsOf(const std::string& csv)
{
    const Strings lines = linesOf(csv);
    std::vector<Row> rows;
    if (lines.empty())
        return rows;
    const auto fields = [](const std::string& line) {
        Strings out(1);
        bool quoted = false;
        for (char c : line) {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                out.emplace_back();
            else
                out.back() += c;
        }
        return out;
    };
    const Strings header = fields(lines[0]);
    size_t errorColumn = header.size();
    for (size_t i = 0; i < header.size(); i++) {
        if (header[i] == "error_occurred")
            errorColumn = i;
    }
    for (size_t i = 1; i < lines.size(); i++) {
        const Strings f = fields(lines[i]);
        rows.push_back({f[0], errorColumn < f.size() ? f[errorColumn] : "(no error column)"});
    }
    return rows;
}

TEST_F(BenchScroller, EveryBenchmarkGivesAFigureOnAChainSetUp)
{
    const test::ProgramResult listed = run({"--benchmark_list_tests=true"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Strings names = linesOf(listed.out);
    ASSERT_GE(names.size(), 30u);

    const test::ProgramResult r = runBriefly();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("bench_scroller:"), std::string::npos) << r.err;
    // Not one line of the library's: they only come with a refused call.
    for (const char* line : {"Failed", "Error", "Unrecognized", "Problem"})
        EXPECT_EQ(r.err.find(line), std::string::npos) << r.err;
    std::set<std::string> figures;
    for (const Row& row : rowsOf(r.out)) {
        EXPECT_EQ(row.error, "") << row.name;
        figures.insert(row.name);
    }
    for (const std::string& name : names)
        EXPECT_EQ(figures.count(name), 1u) << name << " gave no figure:\n" << r.out;
}

struct Fault {
    const char* name;
    const char* libraryLine;  // the line the library writes first
    const char* refused;      // the refused call the last line names
};

std::ostream& operator<<(std::ostream& os, const Fault& f) { return os << f.name; }

class BenchScrollerOnAFault : public BenchScroller, public ::testing::WithParamInterface<Fault> {};

TEST_P(BenchScrollerOnAFault, StopsBeforeAnyFigure)
{
    const Fault& f = GetParam();
    setenv("BENCH_SINK_FAULT", f.name, 1);
    const test::ProgramResult r = runBriefly();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const Strings err = linesOf(r.err);
    ASSERT_FALSE(err.empty());
    bool saidByLibrary = false;
    for (const std::string& line : err)
        saidByLibrary = saidByLibrary || line.rfind(f.libraryLine, 0) == 0;
    EXPECT_TRUE(saidByLibrary) << r.err;
    const std::string expected = std::string("(the first: ") + f.refused;
    EXPECT_EQ(err.back().rfind("bench_scroller: setting up the chain of 4 modules: the sink refused ", 0), 0u)
        << r.err;
    EXPECT_NE(err.back().find(expected), std::string::npos) << r.err;
    EXPECT_EQ(err.back().substr(err.back().size() - 12), "; no figures") << r.err;
    // Nothing of Google Benchmark's: it never started.
    EXPECT_EQ(r.err.find("Running "), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BenchScrollerOnAFault,
    ::testing::Values(Fault{"no-board", "Unrecognized board type, aborting...",
                            "open /run/machine.id: No such file or directory"},
                      Fault{"no-spi-device", "Failed to open the SPI bus",
                            "open /dev/spidev1.1: No such file or directory"},
                      Fault{"not-an-spi-device", "Error setting SPI mode",
                            "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE: Inappropriate ioctl for device"},
                      Fault{"gpio-not-permitted", "Failed to set up the chip-select line",
                            "open /sys/class/gpio/export: Permission denied"},
                      Fault{"line-taken", "Failed to set up the chip-select line",
                            "write /sys/class/gpio/export 520: Device or resource busy"}),
    [](const ::testing::TestParamInfo<Fault>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == '-')
                c = '_';
        }
        return name;
    });

TEST_F(BenchScroller, RefusesAFaultItDoesNotKnow)
{
    setenv("BENCH_SINK_FAULT", "no-such-fault", 1);
    const test::ProgramResult r = runBriefly();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "bench_scroller: BENCH_SINK_FAULT names none of the sink's faults (no-board, no-spi-device, "
              "not-an-spi-device, gpio-not-permitted, line-taken)\n");
}

}  // namespace
