// The GoogleTest fixture for tests that run a program as a user runs it: a
// child process with arguments, its standard output and error caught in
// files of a scratch directory of the test's own, and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

// What a finished run left: the status a shell would see (128 + N after
// signal N; -1 when the program could not be started or waited for), and
// what it wrote.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A whole file ("" when it cannot be read).
std::string slurp(const std::string& path);
// Text cut into its lines, without their newlines.
std::vector<std::string> linesOf(const std::string& text);

// One program's tests. The scratch directory is made before each test and
// removed after it, with whatever the runs left there.
class ProgramTest : public ::testing::Test {
protected:
    // program: the path posix_spawn is given (a script that runs the
    // program under the emulator in a cross build).
    explicit ProgramTest(std::string program) : program_(std::move(program)) {}

    void SetUp() override;
    void TearDown() override;

    // Starts the program with these arguments: standard input from
    // /dev/null, standard output and error to the files path("out") and
    // path("err"), the environment the test has. Its pid, or -1.
    pid_t start(const std::vector<std::string>& args);
    // Waits for the child start() gave and collects what it wrote.
    ProgramResult finish(pid_t pid);
    ProgramResult run(const std::vector<std::string>& args) { return finish(start(args)); }

    // A path in the scratch directory, for files the program is told of.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string program_;
    std::string dir_;
};

}  // namespace test
