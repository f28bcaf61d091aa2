/*
 * Simulates a board by standing in for the kernel calls a program makes: open, read, write, ioctl,
 * poll, lseek, sleeps and threads. The constructor maps the board's pins to kernel line numbers.
 * It then builds the device nodes (machine id, device-tree model, spidev with its Max7219Chain,
 * I2C adapters and devices, sysfs GPIO and the GPIO character device) and wires their callbacks to
 * one another and to a VirtualClock. A kernel call takes the board mutex, finds the node that owns
 * the path or descriptor, hands the work to it and adds a trace line. Failures go through fail,
 * which traces the errno name and sets errno. install accepts only one board at a time, and the
 * test-facing methods read or drive the same state under the same mutex.
 */
#include "virtual_board.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/spi/spidev.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <set>

#include "descriptor_table.h"
#include "gorvane_boards.h"
#include "gpio_cdev.h"
#include "gpio_utility.h"
#include "i2c_adapters.h"
#include "i2c_dev_node.h"
#include "plain_file.h"
#include "sysfs_gpio.h"
#include "trace_format.h"
#include "virtual_clock.h"

namespace sim {

// Holds the board that install registered, or null. The destructor clears it, so another board can
// be installed afterwards.
static std::atomic<VirtualBoard*> installed{nullptr};

// --- Board --------------------------------------------------------------

// The controllers the kernel registers, in the order given: not one without
// lines, with a negative base or past the largest number, nor one whose
// numbers overlap those of one registered before (gpiochip_add_data
// refuses it).
static std::vector<GpioChip> registeredChips(const std::vector<GpioChip>& chips)
{
    std::vector<GpioChip> registered;
    for (const GpioChip& chip : chips) {
        // The end is computed in 64 bits so base + ngpio - 1 cannot overflow int. Base INT_MAX
        // with ngpio 2 ends past INT_MAX and is left out.
        bool fits = chip.base >= 0 && chip.ngpio >= 1 && int64_t{chip.base} + chip.ngpio - 1 <= INT_MAX;
        for (const GpioChip& other : registered) {
            // Two ranges [base, base + ngpio) overlap when each starts before the other ends.
            // Bases 0 and 32 with 32 lines each do not overlap; bases 0 and 16 do.
            if (int64_t{chip.base} < int64_t{other.base} + other.ngpio &&
                int64_t{other.base} < int64_t{chip.base} + chip.ngpio)
                fits = false;
        }
        if (fits)
            registered.push_back(chip);
    }
    return registered;
}

// Where the board's lines are on this kernel. A pin is wired to a line of
// one of the board's controllers, whatever numbers the library takes: the
// line is that controller's, at the base the kernel registered it at (the
// first chip of its label; of a set that lists one SoC's controller under
// several labels, the first label registered with the line), else at the
// table's own number, as on a kernel that numbers the controllers as the
// table does.
struct Numbering {
    int board;
    std::vector<GpioChip> chips;

    Numbering(int b, const std::vector<GpioChip>& registered) : board(b), chips(registered) {}
    int operator()(int gpio) const
    {
        // With no board or a negative line, the number passes through unchanged.
        if (board < 0 || gpio < 0)
            return gpio;
        const gvn::ControllerSet set = gvn::kBoards[board].controllers;
        for (int i = 0; i < set.count; i++) {
            const gvn::GpioController& c = set.controllers[i];
            // Only a controller whose table range holds the number is used. With legacyBase 32 and
            // 32 lines it takes 32 to 63, and 40 becomes offset 8.
            if (gpio < c.legacyBase || gpio >= c.legacyBase + c.lines)
                continue;
            const int offset = gpio - c.legacyBase;
            for (const GpioChip& chip : chips) {
                // Only the first registered chip with that label counts: a matching chip at base
                // 100 turns offset 8 into 108. An offset past its ngpio moves the search on to the
                // set's next controller, and if none matches, the table's number stands.
                if (chip.label == c.label) {
                    if (offset < chip.ngpio)
                        return chip.base + offset;
                    break;
                }
            }
        }
        return gpio;
    }
};

// The board's lines: every GPIO of its pin map, and its IR line.
static std::vector<int> boardLines(const Numbering& kernel)
{
    const int board = kernel.board;
    std::vector<int> lines;
    // Pins with no GPIO (a negative pinToGPIO) are skipped, so the list can be shorter than the
    // pin range 0..kMaxPin.
    for (int pin = 0; pin <= gvn::kMaxPin; pin++) {
        if (gvn::pinToGPIO(board, pin) >= 0)
            lines.push_back(kernel(gvn::pinToGPIO(board, pin)));
    }
    return lines;
}

// The character devices: the controllers registered, else the board's own
// at the table's bases, in the order of its set (of a set that names one
// controller by each SoC's label, the first: the others overlap it).
static std::vector<GpioChip> characterDevices(int board, const std::vector<GpioChip>& registered)
{
    // When the kernel registered controllers, those are the character devices, unchanged.
    if (!registered.empty())
        return registered;
    std::vector<GpioChip> chips;
    const gvn::ControllerSet set = gvn::kBoards[board].controllers;
    for (int i = 0; i < set.count; i++)
        chips.push_back(
            GpioChip{set.controllers[i].label, set.controllers[i].legacyBase, set.controllers[i].lines});
    // Running the table's controllers through registeredChips drops any that overlaps an earlier
    // one, so only the first of a set listing the same range under several labels stays.
    return registeredChips(chips);
}

VirtualBoard::VirtualBoard(const BoardBuilder& config)
    : board_(config.board_), traceFile_(config.traceFile_), traced_(config.traced_), pollChange_(config.pollChange_),
      files_(std::make_unique<DescriptorTable>()), sysfsGpio_(config.sysfsGpio_),
      lateWakeups_(config.lateWakeups_), shell_(std::make_unique<GpioUtility>())
{
    // Controllers that would not register are filtered once here. The result is shared by the
    // numbering, sysfs and the character devices.
    const std::vector<GpioChip> chips = registeredChips(config.chips_);
    const Numbering kernel(board_, chips);
    // This is the LOAD pin's line in kernel numbering. Both outputRose hooks compare against it
    // before latching the chain.
    loadGpio_ = kernel(gvn::pinToGPIO(board_, config.loadPin_));
    for (int pin = 0; pin <= gvn::kMaxPin; pin++) {
        const int gpio = gvn::pinToGPIO(board_, pin);
        // Appends one entry per pin from 0 to kMaxPin, with -1 where a pin has no GPIO, so a pin
        // number indexes it directly.
        pinGpios_.push_back(gpio < 0 ? -1 : kernel(gpio));
    }

    // The devices, asked in this order which of them owns a path.
    const std::optional<std::string> machineId =
        config.machineIdSet_ ? config.machineId_ : std::optional<std::string>(gvn::boardName(board_));
    if (machineId)
        nodes_.push_back(std::make_unique<PlainFile>("/run/machine.id", *machineId));
    if (config.deviceTreeModel_)
        nodes_.push_back(
            std::make_unique<PlainFile>("/proc/device-tree/model", *config.deviceTreeModel_ + '\0'));
    if (config.spi_) {
        chain_ = std::make_unique<Max7219Chain>(config.modules_);
        // Each latch is reported to onLatch_, when one is set, with the time latchTime picks
        // (virtual or real).
        chain_->onLatch([this] {
            if (onLatch_)
                onLatch_(latchTime());
        });
        nodes_.push_back(std::make_unique<SpidevNode>(config.spiPath_, *chain_, config.loadOnChipSelect_));
    }
    if (!config.i2cBuses_.empty()) {
        // Adapters are keyed by bus number only, so several devices on one bus give a single
        // adapter.
        std::set<int> buses;
        for (const auto& bus : config.i2cBuses_)
            buses.insert(bus.first);
        nodes_.push_back(std::make_unique<I2cAdapters>(buses));
    }
    // The I2C device node is added even when no buses are configured. nodes_ owns it, and i2c_
    // keeps a plain pointer for i2cRegisters.
    auto i2c = std::make_unique<I2cDevNode>(config.i2cBuses_);
    i2c_ = i2c.get();
    nodes_.push_back(std::move(i2c));

    // The chain's LOAD input on its line: the chips latch on its rising edge.
    SysfsGpio::Events events;
    // The chain latches only for the LOAD line, and only when SPI built a chain.
    events.outputRose = [this](int gpio) {
        if (gpio == loadGpio_ && chain_)
            chain_->latch();
    };
    // A change in what a descriptor polls first goes to the clock, where poll waits, then to the
    // optional outside listener.
    events.pollChanged = [this] {
        clock_->pollChanged();
        if (pollChange_)
            pollChange_();
    };
    // cdev_ is assigned further down; the lambda reads it when it is called, not when it is made.
    events.requested = [this](int gpio) { return cdev_->requested(gpio); };
    // sysfs gets the kernel-numbered lines and the registered chips, which may be none. The
    // character devices, unlike sysfs, fall back to the table's controllers.
    auto gpio = std::make_unique<SysfsGpio>(boardLines(kernel), chips, *files_, std::move(events));
    gpio_ = gpio.get();
    nodes_.push_back(std::move(gpio));

    GpioCdev::Hooks cdevHooks;
    // The character device consults sysfs's export state and level for a line through these hooks.
    cdevHooks.exportedInSysfs = [this](int gpio) { return gpio_->exported(gpio); };
    cdevHooks.levelOf = [this](int gpio) { return gpio_->level(gpio); };
    cdevHooks.outputRose = [this](int gpio) {
        if (gpio == loadGpio_ && chain_)
            chain_->latch();
    };
    cdevHooks.pollChanged = [this] {
        clock_->pollChanged();
        if (pollChange_)
            pollChange_();
    };
    // Line event timestamps use the same time base as chain latches.
    cdevHooks.now = [this] { return latchTime(); };
    auto cdev = std::make_unique<GpioCdev>(characterDevices(board_, chips), *files_, std::move(cdevHooks));
    cdev_ = cdev.get();
    nodes_.push_back(std::move(cdev));

    VirtualClock::Board hooks;
    // Tells the clock whether any entry of a poll set has events, using the same masking as poll
    // itself.
    hooks.ready = [this](const struct pollfd* fds, nfds_t nfds) {
        for (nfds_t i = 0; i < nfds; i++) {
            if (pollEvents(fds[i]))
                return true;
        }
        return false;
    };
    // Changes the clock applies go through changeInput, so they reach both sysfs and the character
    // device.
    hooks.apply = [this](int gpio, int level) { changeInput(gpio, level); };
    clock_ = std::make_unique<VirtualClock>(config.virtualClock_, config.startTime_, std::move(hooks));
}

VirtualBoard::~VirtualBoard()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A board thread still live at destruction stops the process here.
        if (clock_->liveThreads() > 0) {
            // They would go on calling into whatever board comes next.
            fprintf(stderr, "virtual board: destroyed with %d board thread(s) still running\n",
                    clock_->liveThreads());
            abort();
        }
    }
    // The slot is cleared so a later board can be installed.
    installed.store(nullptr);
}

void VirtualBoard::install(VirtualBoard* board)
{
    VirtualBoard* expected = nullptr;
    // The compare-exchange succeeds only when no board is installed.
    if (!installed.compare_exchange_strong(expected, board))
        abort();  // two boards at once would mix their calls
}

VirtualBoard* VirtualBoard::current() { return installed.load(); }

// A call of several records (SPI_IOC_MESSAGE(n)) traces a line each.
void VirtualBoard::traceLine(const std::string& line)
{
    // With a trace file, the text is written as it is with one newline and nothing is kept in
    // memory. Otherwise lines are stored only when tracing is on.
    if (traceFile_) {
        fputs(line.c_str(), traceFile_);
        fputc('\n', traceFile_);
        return;
    }
    if (!traced_)
        return;
    size_t start = 0;
    // Embedded newlines split the text into separate entries: "a\nb" stores "a" and "b", and a
    // trailing newline adds an empty last entry.
    for (size_t end; (end = line.find('\n', start)) != std::string::npos; start = end + 1)
        trace_.push_back(line.substr(start, end - start));
    trace_.push_back(line.substr(start));
}

int VirtualBoard::fail(const std::string& line, int error)
{
    // The errno name is appended after " -> ", so ENOENT on open traces as "open PATH r ->
    // ENOENT". errno is set and -1 returned, as a kernel call does.
    traceLine(line + " -> " + errnoName(error));
    errno = error;
    return -1;
}

// An input change reaches the line whichever way it is held: a toggle is
// sysfs's, which keeps every line's level.
void VirtualBoard::changeInput(int gpio, int level)
{
    // A toggle on a line held by a request is resolved from the character device's level, and both
    // sides then get the same explicit level. On a line not requested, -1 reaches sysfs unchanged,
    // and sysfs flips its own level.
    if (cdev_->requested(gpio) && level < 0)
        level = cdev_->level(gpio) ? 0 : 1;
    gpio_->changeInput(gpio, level);
    cdev_->changeInput(gpio, level);
}

DeviceNode* VirtualBoard::nodeFor(const std::string& path) const
{
    // The first owner in nodes_ order wins, so the order in which the constructor pushes nodes
    // decides who handles a path.
    for (const auto& node : nodes_) {
        if (node.get() == gpio_ && !sysfsGpio_)
            continue;  // a kernel without the legacy interface
        if (node->owns(path))
            return node.get();
    }
    return nullptr;
}

// --- The kernel calls ---------------------------------------------------

int VirtualBoard::open(const char* path, int flags)
{
    std::lock_guard<std::mutex> lock(mutex_);
    DeviceNode* node = nodeFor(path);
    const std::string line =
        std::string("open ") + (node ? node->tracePath(path) : std::string(path)) + " " + accessModeName(flags);
    if (!node)
        return fail(line, ENOENT);
    std::unique_ptr<NodeState> state;
    // Only the access mode bits reach the node. O_CREAT is checked here, on failure.
    if (int error = node->open(path, flags & O_ACCMODE, &state)) {
        // sysfs makes no files: a name that is not there in one of its
        // directories is refused, not created.
        std::vector<std::string> names;
        const std::string name = path;
        // For "/sys/class/gpio/foo" the parent is "/sys/class/gpio". If that lists successfully,
        // ENOENT becomes EACCES.
        const std::string parent = name.substr(0, name.rfind('/'));
        if (error == ENOENT && (flags & O_CREAT) && name.compare(0, 5, "/sys/") == 0 &&
            node->list(parent, &names) == 0)
            error = EACCES;
        return fail(line, error);
    }
    // The descriptor is added only after the node accepted the open, and the node's state moves
    // into it.
    const int fd = files_->add(OpenFile{node->tracePath(path), flags, node, std::move(state)});
    traceLine(line);
    return fd;
}

ssize_t VirtualBoard::listDirectory(const char* path, char* buffer, size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // opendir takes "dir/" for "dir".
    std::string directory = path;
    // Trailing slashes are trimmed, but a bare "/" stays.
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    DeviceNode* node = nodeFor(directory);
    std::vector<std::string> names;
    // A path with no owner fails with ENOENT. A node's own list error, such as one for a file,
    // goes to errno as it is.
    if (int error = node ? node->list(directory, &names) : ENOENT) {
        errno = error;
        return -1;
    }
    // As the real binding does: a name that does not fit is left out, and
    // a shorter one after it may still fit.
    size_t used = 0;
    for (const std::string& name : names) {
        // Names are packed back to back, each with its NUL. With size 8 and names "direction",
        // "value", "edge": direction (10 bytes) is skipped, value (6) fits, and edge (5) no longer
        // fits, so 6 is returned.
        if (name.size() + 1 > size - used)
            continue;
        memcpy(buffer + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    return static_cast<ssize_t>(used);
}

int VirtualBoard::close(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The name is taken before release, since afterwards the descriptor no longer names anything.
    const std::string line = "close " + files_->name(fd);
    if (!files_->release(fd))
        return fail(line, EBADF);
    traceLine(line);
    return 0;
}

ssize_t VirtualBoard::read(int fd, void* buf, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string prefix = "read " + files_->name(fd) + " ";
    OpenFile* f = files_->find(fd);
    // A write-only or unknown descriptor fails with EBADF and is traced with empty data.
    if (!f || !f->readable())
        return fail(prefix + "\"\"", EBADF);
    const ssize_t n = f->node->read(*f, buf, count);
    // Nodes report read errors as negative errno values.
    if (n < 0)
        return fail(prefix + "\"\"", static_cast<int>(-n));
    // Line events are binary records: the trace shows what they say.
    const std::string data = f->node == cdev_ ? GpioCdev::eventsText(buf, static_cast<size_t>(n))
                                              : escapeBytes(buf, static_cast<size_t>(n));
    traceLine(prefix + "\"" + data + "\"");
    return n;
}

ssize_t VirtualBoard::write(int fd, const void* buf, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    OpenFile* f = files_->find(fd);
    // The node may cut the count first. The cut count is what gets traced and returned, so the
    // caller sees a short write.
    if (f)
        count = f->node->writeLimit(count);
    const std::string line = "write " + files_->name(fd) + " \"" + escapeBytes(buf, count) + "\"";
    if (!f || !f->writable())
        return fail(line, EBADF);
    // Here a node returns zero for success or a positive errno, unlike its read.
    if (int error = f->node->write(*f, static_cast<const uint8_t*>(buf), count))
        return fail(line, error);
    traceLine(line);
    return static_cast<ssize_t>(count);
}

ssize_t VirtualBoard::readAt(int fd, void* buf, size_t count, off_t offset)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        OpenFile* f = files_->find(fd);
        // Only seekable nodes take the offset; others read as they would with a plain read.
        if (f && f->node->seekable())
            f->offset = offset;
    }
    return read(fd, buf, count);
}

int VirtualBoard::entryKind(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    DeviceNode* node = nodeFor(path);
    std::vector<std::string> names;
    std::string target;
    // A link is checked first. Then the listing decides: success means a directory, ENOTDIR means
    // a file, and any other error means nothing is there.
    if (node && node->readLink(path, &target) == 0)
        return kLink;
    const int error = node ? node->list(path, &names) : ENOENT;
    return error == 0 ? kDirectory : error == ENOTDIR ? kFile : kNothing;
}

int VirtualBoard::readLink(const std::string& path, std::string* target) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    DeviceNode* node = nodeFor(path);
    return node ? node->readLink(path, target) : ENOENT;
}

bool VirtualBoard::seekable(int fd) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const OpenFile* f = files_->find(fd);
    return f && f->node->seekable();
}

short VirtualBoard::fileEvents(int fd) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const OpenFile* f = files_->find(fd);
    return f ? f->node->pollEvents(*f) : POLLNVAL;
}

off_t VirtualBoard::lseek(int fd, off_t offset, int whence)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = "lseek " + files_->name(fd) + " " + std::to_string(offset);
    OpenFile* f = files_->find(fd);
    if (!f)
        return fail(line, EBADF);
    if (!f->node->seekable())
        return fail(line, ESPIPE);
    // Only SEEK_SET and SEEK_CUR give a base; any other whence gives -1 and EINVAL. At offset 5,
    // SEEK_CUR 3 moves to 8, while SEEK_CUR -6 would reach -1 and fails.
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->offset : -1;
    if (base < 0 || base + offset < 0)
        return fail(line, EINVAL);
    f->offset = base + offset;
    traceLine(line);
    return f->offset;
}

int VirtualBoard::ioctl(int fd, unsigned long request, unsigned long arg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A transfer is traced as its record; spidev writes the record's line.
    std::string line = request == SPI_IOC_MESSAGE(1)
                           ? "spi " + files_->name(fd) + " tx=- rx=- speed=0 bits=0"
                           : "ioctl " + files_->name(fd) + " " + ioctlRequestText(request, arg);
    OpenFile* f = files_->find(fd);
    if (!f)
        return fail(line, EBADF);
    // The node gets the trace line by pointer and may rewrite it, as spidev does for a transfer. A
    // negative result is a negated errno.
    const int result = f->node->ioctl(*f, request, arg, &line);
    if (result < 0)
        return fail(line, -result);
    traceLine(line);
    return result;
}

// What poll reports for one entry: the file's events within those asked
// for, POLLERR and POLLHUP always. Negative descriptors are skipped.
short VirtualBoard::pollEvents(const struct pollfd& p) const
{
    if (p.fd < 0)
        return 0;
    const OpenFile* f = files_->find(p.fd);
    if (!f)
        return POLLNVAL;
    // A sysfs value file reporting POLLPRI|POLLERR to a poll that asks only for POLLIN yields
    // POLLERR.
    return f->node->pollEvents(*f) & (p.events | POLLERR | POLLHUP);
}

int VirtualBoard::pollResults(struct pollfd* fds, nfds_t nfds) const
{
    int ready = 0;
    for (nfds_t i = 0; i < nfds; i++) {
        // Each entry's revents is overwritten. The count covers entries with any event, POLLNVAL
        // included.
        fds[i].revents = pollEvents(fds[i]);
        if (fds[i].revents)
            ready++;
    }
    return ready;
}

int VirtualBoard::poll(struct pollfd* fds, nfds_t nfds, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::string names;
    for (nfds_t i = 0; i < nfds; i++)
        names += (i ? "," : "") + files_->name(fds[i].fd);

    // A first pass runs without waiting. The clock waits only when nothing is ready and the
    // timeout is nonzero, and a negative timeout is passed on as it is.
    int ready = pollResults(fds, nfds);
    if (ready == 0 && timeoutMs != 0) {
        clock_->waitPoll(lock, fds, nfds, timeoutMs);
        ready = pollResults(fds, nfds);
        // A thread the system wakes late: what happens meanwhile is
        // there when it looks.
        if (ready > 0 && lateWakeups_ > 0 && clock_->isVirtual() && clock_->onBoardThread()) {
            // The extra sleep of lateWakeups_ microseconds lets events that land meanwhile show up
            // in the recount.
            clock_->sleep(lock, static_cast<unsigned int>(lateWakeups_));
            ready = pollResults(fds, nfds);
        }
    }
    std::string events;
    for (nfds_t i = 0; i < nfds; i++)
        events += (i ? "," : "") + pollEventNames(fds[i].revents);
    // The trace joins descriptor names and revents with commas, giving "0" for an entry without
    // events.
    traceLine("poll " + names + " " + std::to_string(timeoutMs) + " -> " + events);
    return ready;
}

int VirtualBoard::system(const char* command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The command runs against the open descriptors before it is traced, and the call always
    // reports 0.
    shell_->run(command, *files_);
    traceLine("system \"" + escapeBytes(command, strlen(command)) + "\"");
    return 0;
}

int64_t VirtualBoard::latchTime() const
{
    if (clock_->isVirtual())
        return clock_->now();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Both modes give microseconds: 2 s and 500000 ns become 2000500.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int VirtualBoard::clockMonotonic(struct timespec* ts)
{
    // The real clock is read without taking the board lock.
    if (!clock_->isVirtual())
        return clock_gettime(CLOCK_MONOTONIC, ts);
    std::lock_guard<std::mutex> lock(mutex_);
    // Virtual microseconds are split into seconds and nanoseconds: 2500000 gives 2 s and 500000000
    // ns.
    ts->tv_sec = static_cast<time_t>(clock_->now() / 1000000);
    ts->tv_nsec = static_cast<long>(clock_->now() % 1000000) * 1000;
    return 0;
}

int VirtualBoard::usleep(unsigned int usec)
{
    const std::string line = "usleep " + std::to_string(usec);
    int error = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A virtual sleep is traced as it starts, where the clock's lockstep
        // puts it; a real one once its result is known.
        if (clock_->isVirtual())
            traceLine(line);
        error = clock_->sleep(lock, usec);
        if (!clock_->isVirtual())
            traceLine(error ? line + " -> " + errnoName(error) : line);
    }
    // onSleep_ runs after the lock is released, so it can call back into the board.
    if (onSleep_)
        onSleep_();
    if (error) {
        errno = error;
        return -1;
    }
    return 0;
}

int VirtualBoard::startThread(void* (*body)(void*), void* arg)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const int error = clock_->startThread(lock, body, arg);
    // The result is 0 or an errno value, returned directly rather than through errno.
    traceLine(error != 0 ? "thread -> " + errnoName(error) : "thread");
    return error;
}

// --- What a test looks at -----------------------------------------------

bool VirtualBoard::exported(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gpio_->exported(gpio);
}

bool VirtualBoard::requested(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cdev_->requested(gpio);
}

void VirtualBoard::endProcess()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Descriptors are released from 3 upward until the table's count reaches zero, as a process
    // exit closes them.
    for (int fd = 3; files_->count() > 0; fd++)
        files_->release(fd);
}

void VirtualBoard::removeChip(const std::string& label)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cdev_->removeChip(label);
}

std::string VirtualBoard::direction(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cdev_->requested(gpio) ? cdev_->direction(gpio) : gpio_->direction(gpio);
}

int VirtualBoard::level(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (cdev_->requested(gpio))
        return cdev_->level(gpio);
    // For a line no request holds: a level left behind by an earlier character-device request wins
    // while sysfs has not exported the line. A negative value means none was left.
    const int left = cdev_->levelBefore(gpio);
    return left >= 0 && !gpio_->exported(gpio) ? left : gpio_->level(gpio);
}

std::string VirtualBoard::edge(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gpio_->edge(gpio);
}

void VirtualBoard::setInput(int gpio, int level)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Any nonzero level counts as high. The clock then catches up before the call returns.
    changeInput(gpio, level ? 1 : 0);
    clock_->catchUp(lock);
}

void VirtualBoard::schedule(int gpio, const std::vector<Change>& changes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Change& c : changes)
        clock_->schedule(gpio, c.time, c.level ? 1 : 0);
}

void VirtualBoard::pulses(int gpio, int64_t start, const std::vector<int64_t>& gaps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t t = start;
    // Each pulse is a toggle (-1), first at start and then after each gap in turn. Start 100 with
    // gaps {10, 20} toggles at 100, 110 and 130.
    clock_->schedule(gpio, t, -1);
    for (int64_t gap : gaps) {
        t += gap;
        clock_->schedule(gpio, t, -1);
    }
}

int VirtualBoard::scheduledChanges() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_->scheduledChanges();
}

void VirtualBoard::advance(int64_t microseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The target time is relative to the clock's current time.
    clock_->advanceTo(lock, clock_->now() + microseconds);
}

void VirtualBoard::advanceTo(int64_t time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    clock_->advanceTo(lock, time);
}

void VirtualBoard::settle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    clock_->settle(lock);
}

int VirtualBoard::liveThreads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_->liveThreads();
}

int VirtualBoard::blockedThreads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_->blockedThreads();
}

void VirtualBoard::failThreadStarts(int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clock_->failThreadStarts(error);
}

std::vector<std::string> VirtualBoard::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shell_->commands();
}

std::vector<std::string> VirtualBoard::inheritedByCommands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shell_->inherited();
}

std::vector<std::string> VirtualBoard::trace() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

void VirtualBoard::clearTrace()
{
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.clear();
}

int VirtualBoard::openDescriptors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_->count();
}

std::string VirtualBoard::picture() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The text is empty when no SPI chain was built.
    return chain_ ? chain_->picture() : "";
}

std::vector<uint8_t> VirtualBoard::i2cRegisters(int bus, int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const I2cRegisterFile* device = i2c_->device(bus, address);
    // With no device at that bus and address, the result is an empty vector; otherwise it is a
    // copy of the device's registers.
    if (!device)
        return {};
    return std::vector<uint8_t>(device->registers().begin(), device->registers().end());
}

int64_t VirtualBoard::now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_->now();
}

std::string VirtualBoard::descriptorName(int fd) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_->name(fd);
}

int VirtualBoard::injectFailure(const std::string& line, int error, int releasing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // -1 means release nothing. Otherwise that descriptor is released before the failure is
    // traced, errno set and -1 returned.
    if (releasing != -1)
        files_->release(releasing);
    return fail(line, error);
}

}  // namespace sim
