// vboard: runs COMMAND unchanged on the virtual board.
//
//   vboard [OPTIONS] -- COMMAND [ARG...]
//
// Three processes: this one sets up a private mount namespace and waits for
// COMMAND; the file server (a child in a process group of its own, so that
// a terminal's signals do not end it under COMMAND) serves the board's
// files through FUSE; COMMAND sees them at their real paths. When COMMAND
// ends, what it left running is killed, the server is ended, and the
// namespace with every mount in it goes with the last of them.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "board_filesystem.h"
#include "child_runner.h"
#include "mount_namespace.h"
#include "options.h"
#include "panel_view.h"

namespace {

// Where the server mounts before the board's files are bound at their
// paths; removed again before COMMAND starts.
const char kStaging[] = "/run/.vboard";
// vboard's own failures, apart from COMMAND's statuses (as env(1) does).
const int kCannotRun = 125;

std::vector<std::string> servedRoots(const vboard::Options& o)
{
    std::vector<std::string> roots = {"/sys/class/gpio"};
    if (o.spi)
        roots.push_back(o.spiDevice);
    for (int bus : o.i2cBuses)
        roots.push_back("/dev/i2c-" + std::to_string(bus));
    if (o.machineId)
        roots.push_back("/run/machine.id");
    return roots;
}

// The inputs' changes at their real times, from the moment it starts.
class InputTimer {
public:
    InputTimer(sim::VirtualBoard& board, std::vector<vboard::InputChange> changes)
        : board_(board), changes_(std::move(changes))
    {
        std::stable_sort(changes_.begin(), changes_.end(),
                         [](const auto& a, const auto& b) { return a.milliseconds < b.milliseconds; });
        if (!changes_.empty())
            thread_ = std::thread([this] { run(); });
    }
    ~InputTimer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        for (const vboard::InputChange& c : changes_) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, start + std::chrono::milliseconds(c.milliseconds),
                                 [this] { return stop_; }))
                return;
            lock.unlock();
            const int gpio = board_.pinGPIO(c.pin);
            if (gpio >= 0)
                board_.setInput(gpio, c.level);
        }
    }

    sim::VirtualBoard& board_;
    std::vector<vboard::InputChange> changes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// The file server's process: builds the board, mounts, says so on ready,
// serves until told to end.
[[noreturn]] void serveBoard(vboard::Options& o, int traceFd, int ready, bool drawing)
{
    setpgid(0, 0);
    FILE* trace = nullptr;
    if (traceFd >= 0) {
        trace = fdopen(traceFd, "w");
        // Line by line: a server killed under COMMAND keeps what it traced.
        setvbuf(trace, nullptr, _IOLBF, 0);
        o.builder.traceTo(trace);
    }
    vboard::BoardFilesystem* served = nullptr;
    o.builder.onPollChange([&served] {
        if (served)
            served->pollChanged();
    });
    std::unique_ptr<sim::VirtualBoard> board = o.builder.build();
    vboard::BoardFilesystem fs(*board, servedRoots(o));
    served = &fs;
    sim::PanelView panel(stdout);
    if (drawing && board->chain())
        fs.onChange([&] { panel.draw(*board->chain()); });
    if (int error = fs.mount(kStaging)) {
        fprintf(stderr, "vboard: cannot mount the board's files: %s\n", strerror(error));
        _exit(1);
    }
    if (write(ready, "1", 1) != 1)
        _exit(1);
    close(ready);
    {
        InputTimer inputs(*board, o.inputs);
        fs.serve();
    }
    served = nullptr;
    board.reset();
    if (trace)
        fclose(trace);
    fflush(stdout);
    _exit(0);
}

pid_t server = -1;
bool serverEnded = false;

void onOtherChild(pid_t pid, int)
{
    if (pid == server)
        serverEnded = true;
}

}  // namespace

int main(int argc, char** argv)
{
    vboard::Options o;
    switch (vboard::parseOptions(argc, argv, &o)) {
    case 0: break;
    case 1: return 0;
    default: return 2;
    }
    int traceFd = -1;
    if (!o.traceFile.empty()) {
        traceFd = open(o.traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (traceFd < 0) {
            fprintf(stderr, "vboard: cannot write %s: %s\n", o.traceFile.c_str(), strerror(errno));
            return 2;
        }
    }
    const bool drawing = o.view == 1 || (o.view == -1 && isatty(STDOUT_FILENO));

    std::string why;
    std::set<std::string> devices;
    for (const std::string& root : servedRoots(o)) {
        if (root.compare(0, 5, "/dev/") == 0)
            devices.insert(root.substr(5));
    }
    // /run/machine.id is left out with --no-machine-id too: the host's must
    // not show.
    if (!vboard::enterPrivateNamespace(&why) || !vboard::replaceDirectory("/sys/class", {"gpio"}, &why) ||
        !vboard::replaceDirectory("/dev", devices, &why) ||
        !vboard::replaceDirectory("/run", {"machine.id", kStaging + 5}, &why) || mkdir(kStaging, 0700) != 0) {
        fprintf(stderr, "vboard: cannot run COMMAND on the virtual board: %s\n",
                why.empty() ? strerror(errno) : why.c_str());
        return kCannotRun;
    }

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        perror("vboard: pipe");
        return kCannotRun;
    }
    fflush(stdout);
    server = fork();
    if (server == 0) {
        close(ready[0]);
        serveBoard(o, traceFd, ready[1], drawing);
    }
    close(ready[1]);
    if (traceFd >= 0)
        close(traceFd);
    char byte;
    if (server < 0 || read(ready[0], &byte, 1) != 1) {
        fprintf(stderr, "vboard: the board's file server did not start\n");
        if (server > 0)
            waitpid(server, nullptr, 0);
        return kCannotRun;
    }
    close(ready[0]);

    for (const std::string& root : servedRoots(o)) {
        if (!vboard::bindAt(kStaging + root, root, root == "/sys/class/gpio", &why)) {
            fprintf(stderr, "vboard: %s\n", why.c_str());
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            return kCannotRun;
        }
    }
    umount2(kStaging, MNT_DETACH);
    rmdir(kStaging);

    const pid_t command = vboard::startCommand(o.command.data());
    int status = kCannotRun;
    if (command < 0)
        perror("vboard: fork");
    else
        status = vboard::waitForCommand(command, onOtherChild);
    vboard::endLeftovers(server);
    if (serverEnded) {
        fprintf(stderr, "vboard: the board's file server ended while %s ran\n", o.command[0]);
    } else {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}
