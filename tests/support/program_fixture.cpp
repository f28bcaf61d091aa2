/*
 * Runs a program as a child process through posix_spawn. Its standard output and error go to files
 * in a scratch directory made for each test. SetUp creates the directory with mkdtemp, start
 * spawns the child, finish waits for it and reads the two files back, and TearDown deletes the
 * directory and everything in it. slurp and linesOf read and split those files.
 */
#include "program_fixture.h"

#include <fcntl.h>
#include <libgen.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace test {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty stream, so the result is "".
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline. A last line with no newline is still kept, and text that ends in
    // a newline yields no empty last line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ProgramTest::SetUp()
{
    // Named after the program, so a directory left by a crash tells whose.
    std::string name = program_;
    // basename may change its argument, so it works on a copy. For example, ".../bin/ledscroll"
    // gives /tmp/ledscroll-test.XXXXXX.
    std::string pattern = std::string("/tmp/") + basename(name.data()) + "-test.XXXXXX";
    // mkdtemp fills in the X's of pattern in place, so pattern becomes the directory's name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
}

void ProgramTest::TearDown()
{
    std::error_code error;
    // dir_ stays empty when SetUp failed, and then nothing is removed.
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, error);
    EXPECT_FALSE(error) << dir_ << ": " << error.message();
}

pid_t ProgramTest::start(const std::vector<std::string>& args)
{
    std::vector<std::string> words = args;
    words.insert(words.begin(), program_);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input from /dev/null means the child never blocks waiting for terminal input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so program_ must be a path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProgramResult ProgramTest::finish(pid_t pid)
{
    ProgramResult r;
    int status;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The output files are read even when the wait failed, so whatever the child wrote is still
    // returned.
    r.out = slurp(path("out"));
    r.err = slurp(path("err"));
    return r;
}

}  // namespace test
