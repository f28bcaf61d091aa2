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
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "board_filesystem.h"
#include "child_runner.h"
#include "mount_namespace.h"
#include "options.h"
#include "panel_gif.h"
#include "panel_view.h"
#include "stimulus.h"

namespace {

// Where the server mounts before the board's files are bound at their
// paths; removed again before COMMAND starts.
const char kStaging[] = "/run/.vboard";
// vboard's own failures, apart from COMMAND's statuses (as env(1) does).
const int kCannotRun = 125;
// The server's status when the panel's GIF could not be written.
const int kGifNotWritten = 3;

// The board's files and directories that the namespace shows, each at its
// own path: those the board has.
std::vector<std::string> servedRoots(const sim::VirtualBoard& board, const vboard::Options& o)
{
    std::vector<std::string> candidates = {"/sys/class/gpio", o.spiDevice, "/run/machine.id",
                                           "/proc/device-tree/model"};
    for (int bus : o.shared.i2cBuses)
        candidates.push_back("/dev/i2c-" + std::to_string(bus));
    std::vector<std::string> roots;
    for (const std::string& path : candidates) {
        if (board.entryKind(path) != sim::VirtualBoard::kNothing)
            roots.push_back(path);
    }
    return roots;
}

// The server's file system, for the board's poll hook.
std::atomic<vboard::BoardFilesystem*> served{nullptr};

// The file server's process: mounts the board's files, says so on ready,
// serves until told to end.
[[noreturn]] void serveBoard(std::unique_ptr<sim::VirtualBoard> board, const vboard::Options& o,
                             const std::vector<std::string>& roots, FILE* trace, int ready, bool drawing,
                             std::chrono::steady_clock::time_point start)
{
    setpgid(0, 0);
    // Ends with vboard even when vboard is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        _exit(1);
    // Line by line: a server killed under COMMAND keeps what it traced.
    if (trace)
        setvbuf(trace, nullptr, _IOLBF, 0);
    vboard::BoardFilesystem fs(*board, roots);
    sim::PanelView panel(stdout, o.shared.wiring);
    if (drawing && board->chain())
        fs.onChange([&] { panel.draw(*board->chain()); });
    sim::PanelGif gif(o.shared.wiring);
    if (!o.shared.gifFile.empty() && board->chain()) {
        const sim::Max7219Chain* chain = board->chain();
        board->onLatch([&gif, chain](int64_t time) { gif.record(*chain, time); });
    }
    if (int error = fs.mount(kStaging)) {
        fprintf(stderr, "vboard: cannot mount the board's files: %s\n", strerror(error));
        _exit(1);
    }
    served.store(&fs);
    if (write(ready, "1", 1) != 1)
        _exit(1);
    close(ready);
    {
        sim::RealTimePlayer inputs(*board, o.shared.stimuli, start);
        fs.serve();
    }
    served.store(nullptr);
    board.reset();
    if (trace)
        fclose(trace);
    fflush(stdout);
    if (!o.shared.gifFile.empty()) {
        const std::string error = gif.write(o.shared.gifFile);
        if (!error.empty()) {
            fprintf(stderr, "vboard: %s\n", error.c_str());
            _exit(kGifNotWritten);
        }
    }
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
    const int parsed = vboard::parseOptions(argc, argv, &o);
    if (parsed >= 0)
        return parsed;
    FILE* trace = nullptr;
    std::string why;
    if (!sim::applySharedOptions(o.shared, o.builder, &trace, &why)) {
        fprintf(stderr, "vboard: %s\n", why.c_str());
        return 2;
    }
    o.builder.onPollChange([] {
        if (vboard::BoardFilesystem* fs = served.load())
            fs->pollChanged();
    });
    // Built here, served by the server process after the fork.
    std::unique_ptr<sim::VirtualBoard> board = o.builder.build();
    const std::vector<std::string> roots = servedRoots(*board, o);
    struct stat st;
    const bool deviceTree = stat("/proc/device-tree", &st) == 0 && S_ISDIR(st.st_mode);
    if (std::find(roots.begin(), roots.end(), "/proc/device-tree/model") != roots.end() && !deviceTree) {
        fprintf(stderr, "vboard: --dt-model: this machine has no /proc/device-tree to show the model in\n");
        return 2;
    }
    const bool drawing = o.shared.view == 1 || (o.shared.view == -1 && isatty(STDOUT_FILENO));

    std::set<std::string> devices;
    for (const std::string& root : roots) {
        if (root.compare(0, 5, "/dev/") == 0)
            devices.insert(root.substr(5));
    }
    // /run/machine.id is left out without one on the board too: the host's
    // must not show.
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
    // The inputs' times count from here; COMMAND is told when that was
    // (CLOCK_MONOTONIC, which steady_clock reads).
    const auto start = std::chrono::steady_clock::now();
    setenv(
        "VBOARD_START_NS",
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count())
            .c_str(),
        1);
    fflush(stdout);
    server = fork();
    if (server == 0) {
        close(ready[0]);
        serveBoard(std::move(board), o, roots, trace, ready[1], drawing, start);
    }
    close(ready[1]);
    char byte;
    if (server < 0 || read(ready[0], &byte, 1) != 1) {
        fprintf(stderr, "vboard: the board's file server did not start\n");
        if (server > 0)
            waitpid(server, nullptr, 0);
        return kCannotRun;
    }
    close(ready[0]);

    for (const std::string& root : roots) {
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
    // The releases of COMMAND's last descriptors are queued before this
    // lookup, and the server answers in order: once it returns, they are
    // traced.
    struct stat drained;
    if (!roots.empty())
        stat(roots.front().c_str(), &drained);
    if (serverEnded) {
        fprintf(stderr, "vboard: the board's file server ended while %s ran\n", o.command[0]);
    } else {
        kill(server, SIGTERM);
        int ended = 0;
        // A GIF that could not be written fails a run that went well.
        if (waitpid(server, &ended, 0) == server && WIFEXITED(ended) &&
            WEXITSTATUS(ended) == kGifNotWritten && status == 0)
            status = kCannotRun;
    }
    // The server wrote the trace; this copy of the stream holds nothing.
    if (trace)
        fclose(trace);
    return status;
}
