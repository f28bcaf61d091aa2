// A file read on a user's word: only a regular file of at most the limit,
// and nothing else (a FIFO, a device, a directory) is even opened.
#include "regular_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// A temporary directory, removed after the test.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills the Xs in place, so pattern then names the directory it created.
        char pattern[] = "/tmp/regular-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary, so the file is closed and complete before the statement ends.
        std::ofstream(path(name), std::ios::binary) << text;
    }

private:
    std::string dir_;
};

using RegularFile = Scratch;

TEST_F(RegularFile, OnlyARegularFileOfAtMostTheLimitIsRead)
{
    write("small", "abc");
    write("exact", std::string(16, 'x'));
    write("large", std::string(17, 'x'));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    // Symbolic links are followed: this one leads to a character device and must be refused, while
    // the link to small is read.
    ASSERT_EQ(symlink("/dev/zero", path("zero").c_str()), 0);
    ASSERT_EQ(symlink(path("small").c_str(), path("link").c_str()), 0);
    // The limit is 16 bytes, so exact, at 16, is read and large, at 17, is refused with both sizes
    // in the reason.
    const struct {
        const char* name;
        FileRead read;
        const char* text;  // or the reason
    } cases[] = {
        {"small", FileRead::Read, "abc"},
        {"link", FileRead::Read, "abc"},
        {"exact", FileRead::Read, "xxxxxxxxxxxxxxxx"},
        {"large", FileRead::Refused, "larger than 16 bytes (17 bytes)"},
        {"fifo", FileRead::Refused, "not a regular file (a FIFO)"},
        {"dir", FileRead::Refused, "not a regular file (a directory)"},
        {"zero", FileRead::Refused, "not a regular file (a character device)"},
        {"missing", FileRead::Missing, "No such file or directory"},
        {"small/below", FileRead::Missing, "Not a directory"},
    };
    for (const auto& c : cases) {
        std::string text, why;
        EXPECT_EQ(readRegularFile(path(c.name), 16, &text, &why), c.read) << c.name;
        // A read case compares the text; any other case compares the reason.
        EXPECT_EQ(c.read == FileRead::Read ? text : why, c.text) << c.name;
    }
    // Root reads any file: only another user meets a permission.
    if (geteuid() != 0) {
        write("locked", "abc");
        // Mode 0 denies reading only to a user other than root, hence the check above.
        ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
        std::string text, why;
        EXPECT_EQ(readRegularFile(path("locked"), 16, &text, &why), FileRead::Unreadable);
        EXPECT_EQ(why, "Permission denied");
    }
    // The cases expect a size that is a whole number of KiB or MiB to be named in that unit (64 <<
    // 20 is 64 MiB), and 1000, not a multiple of 1024, to stay in bytes.
    EXPECT_EQ(sizeName(kConfigFileLimit), "64 KiB");
    EXPECT_EQ(sizeName(size_t(64) << 20), "64 MiB");
    EXPECT_EQ(sizeName(1000), "1000 bytes");
}

}  // namespace
