/*
 * Catches output at the descriptor level. A Redirect points descriptor 1 or 2 at an anonymous
 * memory file and saves a copy of the original. Its finish puts the original back, then reads the
 * memory file from the start. run flushes stdio before and after the body, so buffered text lands
 * on the correct side of the redirect. terminalDescriptor takes its copy of stderr once, on the
 * first call, and points sanitizer reports at it.
 */
#include "capture.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>

// Present when the program is built with a sanitizer.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace test {

static void check(bool ok, const char* what)
{
    if (!ok) {
        perror(what);
        abort();
    }
}

int terminalDescriptor()
{
    static const int fd = [] {
        // The copy gets a number of at least 3, so it never takes the place of 0–2, and
        // close-on-exec keeps it out of exec'd children.
        int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        check(copy >= 0, "capture: dup");
        // The symbol is weak: it is null when no sanitizer is linked in, so the call is skipped.
        if (__sanitizer_set_report_fd)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(copy)));
        return copy;
    }();
    return fd;
}

namespace {

// One descriptor sent to a memory file for the life of the object.
class Redirect {
public:
    explicit Redirect(int target) : target_(target)
    {
        file_ = memfd_create("capture", MFD_CLOEXEC);
        saved_ = fcntl(target, F_DUPFD_CLOEXEC, 3);
        // After dup2, every writer to the target descriptor, in any stream or thread, writes into
        // the memory file.
        check(file_ >= 0 && saved_ >= 0 && dup2(file_, target) == target, "capture: redirect");
    }
    ~Redirect() { close(file_); }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

    // Puts the descriptor back and returns what was written to it.
    std::string finish()
    {
        // The original is restored before reading, so output written after finish goes to its
        // usual place again.
        check(dup2(saved_, target_) == target_, "capture: restore");
        close(saved_);
        std::string text;
        char buffer[4096];
        ssize_t n;
        // The writes left the file offset at the end, so reading starts from offset 0.
        check(lseek(file_, 0, SEEK_SET) == 0, "capture: lseek");
        while ((n = read(file_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        check(n == 0, "capture: read");
        return text;
    }

private:
    int target_;
    int file_;
    int saved_;
};

}  // namespace

// Runs body with the chosen descriptors redirected.
static Output run(const std::function<void()>& body, bool out, bool err)
{
    // Taking the copy here, before any redirect, means a first call made during a capture cannot
    // copy the memory file instead of the real stderr.
    terminalDescriptor();
    // Text that is already buffered is flushed to the old destination and is not captured.
    fflush(stdout);
    fflush(stderr);
    std::optional<Redirect> outFile, errFile;
    if (out)
        outFile.emplace(STDOUT_FILENO);
    if (err)
        errFile.emplace(STDERR_FILENO);
    body();
    // The body's buffered text must reach the memory files before they are read.
    fflush(stdout);
    fflush(stderr);
    Output result;
    if (errFile)
        result.err = errFile->finish();
    if (outFile)
        result.out = outFile->finish();
    return result;
}

Output capture(const std::function<void()>& body) { return run(body, true, true); }
std::string stdoutOf(const std::function<void()>& body) { return run(body, true, false).out; }
std::string stderrOf(const std::function<void()>& body) { return run(body, false, true).err; }

}  // namespace test
