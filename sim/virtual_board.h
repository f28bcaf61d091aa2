// The virtual board: a model of the kernel interfaces the board library
// uses, so the real library, driver and command run unchanged on a machine
// without GPIO or SPI.
//
// It models /run/machine.id, the device tree's model, sysfs GPIO (export,
// unexport, gpioN/direction, value and edge) for the board's lines and the
// GPIO controllers that number them, a spidev device carrying a MAX7219
// chain (on /dev/spidev1.1 unless chainOn says otherwise) whose LOAD input
// is the GPIO of a header pin (24 unless loadPin says otherwise), i2c-dev
// buses /dev/i2c-N with register-file devices (i2c_bus.h), the `gpio`
// utility (commands recorded, not run, with the descriptors a shell would
// inherit: those opened without O_CLOEXEC), the clock (real, or virtual)
// and the threads the library starts. Every kernel call is traced but the
// clock's and the directory listings.
//
// Lines have the kernel's numbers: the table's, unless a gpiochip of the
// builder moves them. A test names them so, in the inspection methods too.
//
// This class is the board's front: it owns the one lock, sends each call to
// the device node that owns the path or descriptor (device_node.h), keeps
// the descriptor table (descriptor_table.h) and the trace. The clock and
// the board threads are virtual_clock.h's.
//
// Input lines are driven from outside (setInput, schedule, pulses). A line
// exported as input with an edge other than "none" notifies its open value
// files on each edge of that kind, as sysfs does: poll then reports
// POLLPRI|POLLERR on the descriptor until it is read from offset 0 again. A
// value file is also in that state right after it is opened.
//
// The same lines are there through the character devices /dev/gpiochipN
// (gpio_cdev.h), one per controller: the builder's gpiochips, else the
// board's controllers at the table's bases. A line is either exported
// through sysfs or held by a line request, never both (EBUSY).
//
// The virtual clock moves only when the test thread (any thread the board
// did not start) sleeps, polls or calls advance(). It then moves in steps:
// to the next scheduled input change or the next deadline of a board thread
// blocked in poll, whichever comes first; applies the changes due; wakes the
// blocked threads that are now ready, one at a time, in the order they
// blocked; and waits until every board thread is blocked again or has ended
// before the next step. So a watcher wakes exactly at its deadline or at the
// edge, and a 3-second idle period takes no real time.
//
// One board is installed at a time; kernel_sim.cpp sends the library's
// kernel calls to it. Build one with the fluent builder:
//
//     auto board = sim::VirtualBoard::make().board("Le potato").modules(8).build();
#pragma once

#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "i2c_bus.h"
#include "max7219_chain.h"
#include "spidev_node.h"
#include "sysfs_gpio.h"

namespace sim {

class DescriptorTable;
class DeviceNode;
class GpioUtility;
class GpioCdev;
class I2cDevNode;
class VirtualBoard;
class VirtualClock;

// True while the calling thread is inside one of the board's kernel calls
// (kernel_sim.cpp marks them, the onSleep hook included): what is done then
// is the board's work, not the program's.
bool inKernelCall();

class BoardBuilder {
public:
    // A board-table name without its trailing newline ("Le potato"); the
    // board's lines are modelled and /run/machine.id holds its exact entry.
    BoardBuilder& board(const std::string& name);
    // /run/machine.id with exactly this content instead.
    BoardBuilder& machineId(const std::string& content);
    BoardBuilder& noMachineId();
    // /proc/device-tree/model holding model and the NUL the kernel ends it
    // with (without: no such file).
    BoardBuilder& deviceTreeModel(const std::string& model);
    // A GPIO controller the kernel registered, numbered from base:
    // /sys/class/gpio/gpiochipBASE/ with its label, base and ngpio. The
    // board's lines of the table's controller of that label (its set in
    // gorvane_boards.h) move to it, on every board: a pin is wired to its
    // controller's line wherever the kernel numbers it, whether or not the
    // library's numbers follow (the boards the table takes as they are);
    // with a label the set does not name, nothing moves. Repeatable; of two
    // with one label, the first counts. One the kernel would refuse is left out:
    // no lines, a negative base, numbers past INT_MAX, or numbers that
    // overlap those of one given before it.
    BoardBuilder& gpiochip(const std::string& label, int base, int ngpio);
    // Where no controller was given: the board table's controllers of the
    // board (those it has), at the bases the table's numbers assume.
    BoardBuilder& tableControllers();
    // A kernel without the legacy sysfs GPIO interface: no /sys/class/gpio.
    BoardBuilder& noSysfsGpio();
    // Board threads whose poll found something ready go on only this many
    // microseconds later (virtual clock): a watcher the system wakes late.
    BoardBuilder& lateWakeups(int64_t microseconds);
    // MAX7219 modules on the chain (default 4).
    BoardBuilder& modules(int count);
    // The spidev device whose bus carries the chain (default /dev/spidev1.1).
    BoardBuilder& chainOn(const std::string& spidevPath);
    // The header pin whose GPIO is the chain's LOAD input (default 24); no
    // LOAD when the pin has no GPIO on the board.
    BoardBuilder& loadPin(int headerPin);
    // The chain's LOAD on the spidev device's own chip select instead (as
    // luma.led_matrix wires the modules): it rises at the end of each
    // write and each message, and after each transfer that asks cs_change.
    BoardBuilder& loadOnChipSelect();
    // No spidev device at all.
    BoardBuilder& noSpi();
    // /dev/i2c-BUS, a register-file device at a 7-bit address on it (its
    // registers from 0x00 on set to registers, the rest zero), an address a
    // kernel driver holds. Each adds the bus when it is not there yet.
    BoardBuilder& i2cBus(int bus);
    BoardBuilder& i2cDevice(int bus, int address, const std::vector<uint8_t>& registers = {});
    BoardBuilder& i2cBusy(int bus, int address);
    // The bus's adapter answers SMBus calls only.
    BoardBuilder& i2cSmbusOnly(int bus);
    // Real time and real sleeping instead of the virtual clock.
    BoardBuilder& realClock();
    // Virtual clock start, in microseconds of the monotonic clock.
    BoardBuilder& startTime(int64_t microseconds);
    // Write each trace line to file as it happens (and keep none in memory).
    BoardBuilder& traceTo(FILE* file);
    // Keep no trace at all (a program's long run without --trace).
    BoardBuilder& untraced();
    // Called, with the board locked, whenever a descriptor may poll
    // otherwise than it did (an edge, an unexport): a file server's cue to
    // tell its callers' polls.
    BoardBuilder& onPollChange(std::function<void()> hook);
    // Installs the board for the kernel binding; it stays installed until
    // the returned object is destroyed.
    std::unique_ptr<VirtualBoard> build();

    // The board index of a table name given without its trailing newline,
    // or -1.
    static int findBoard(const std::string& name);
    // The table's names without their trailing newlines, by board index.
    static std::vector<std::string> boardNames();

private:
    friend class VirtualBoard;
    int board_ = 2;  // Raspberry Pi
    std::optional<std::string> machineId_;
    bool machineIdSet_ = false;
    std::optional<std::string> deviceTreeModel_;
    std::vector<GpioChip> chips_;
    bool sysfsGpio_ = true;
    int64_t lateWakeups_ = 0;
    int modules_ = 4;
    bool spi_ = true;
    std::string spiPath_ = "/dev/spidev1.1";
    int loadPin_ = 24;
    bool loadOnChipSelect_ = false;
    std::map<int, I2cBus> i2cBuses_;
    bool virtualClock_ = true;
    int64_t startTime_ = 1000000;
    FILE* traceFile_ = nullptr;
    bool traced_ = true;
    std::function<void()> pollChange_;
};

class VirtualBoard {
public:
    static BoardBuilder make() { return BoardBuilder(); }
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // --- The kernel calls (errno set on failure) -------------------------
    int open(const char* path, int flags);
    // kernelListDirectory's: not traced.
    ssize_t listDirectory(const char* path, char* buffer, size_t size);
    int close(int fd);
    ssize_t read(int fd, void* buf, size_t count);
    ssize_t write(int fd, const void* buf, size_t count);
    off_t lseek(int fd, off_t offset, int whence);
    // A read from offset, for a caller whose kernel keeps the file's
    // offset itself (a file server): the offset is set untraced, then the
    // read is traced as read's.
    ssize_t readAt(int fd, void* buf, size_t count, off_t offset);
    int ioctl(int fd, unsigned long request, unsigned long arg);
    int poll(struct pollfd* fds, nfds_t nfds, int timeoutMs);
    int system(const char* command);
    int clockMonotonic(struct timespec* ts);
    // On a real clock, a sleep that a signal ends fails as usleep does
    // (EINTR), and is traced once it has ended.
    int usleep(unsigned int usec);
    int startThread(void* (*body)(void*), void* arg);

    // --- What a file server asks (untraced) -------------------------------
    enum EntryKind { kNothing, kFile, kDirectory, kLink };
    // What path names on the board (a link at its end not followed).
    int entryKind(const std::string& path) const;
    // A link's target: 0 with it, or an error number (EINVAL: no link).
    int readLink(const std::string& path, std::string* target) const;
    bool seekable(int fd) const;
    // The events descriptor fd polls with now, before any caller's mask.
    short fileEvents(int fd) const;

    // --- What a test looks at ---------------------------------------------
    int boardIndex() const { return board_; }
    // The line wired to the chain's LOAD input, -1 when the LOAD pin has none.
    int loadGPIO() const { return loadGpio_; }
    // The kernel's number of a header pin's line (0 the button, 50 the IR
    // line), with the board's controllers; -1 for a pin without one.
    int headerGPIO(int pin) const
    {
        return pin >= 0 && pin < static_cast<int>(pinGpios_.size()) ? pinGpios_[pin] : -1;
    }
    bool exported(int gpio) const;
    // Whether a character-device line request holds the line.
    bool requested(int gpio) const;
    // Closes every descriptor, as the kernel does when a process ends
    // however it ends: requests free their lines, sysfs exports stay.
    void endProcess();
    // The controller of that label goes away: its descriptors fail with
    // ENODEV from now on.
    void removeChip(const std::string& label);
    // "in" or "out"; empty when not exported.
    std::string direction(int gpio) const;
    // The line's level: driven for outputs, as set from outside for inputs.
    int level(int gpio) const;
    // The edge the line reports ("none", "rising", "falling", "both").
    std::string edge(int gpio) const;
    // Drives an input line from outside (a button, a sensor) now. Called from
    // the test thread with the virtual clock, it returns once the board
    // threads it woke are blocked again or have ended.
    void setInput(int gpio, int level);

    // --- Time and threads (virtual clock) -----------------------------------
    struct Change {
        int64_t time;  // virtual microseconds
        int level;     // 0 or 1
    };
    // Input changes of a line at virtual times, applied as the clock passes
    // them (changes due at the same time are applied together).
    void schedule(int gpio, const std::vector<Change>& changes);
    // A pulse train: the line toggles at start and again after each gap in
    // turn, so n gaps make n + 1 edges.
    void pulses(int gpio, int64_t start, const std::vector<int64_t>& gaps);
    // Moves the virtual clock by microseconds, or to a time, in steps as
    // described above. From the test thread only; nothing on a real clock.
    void advance(int64_t microseconds);
    // Input changes scheduled and not applied yet.
    int scheduledChanges() const;
    void advanceTo(int64_t time);
    // Waits until every board thread is blocked in poll (or a sleep) with
    // nothing due, or has ended. Time does not move.
    void settle();
    // Threads started through the board and not ended yet (counted from
    // the moment startThread is called), and how many of them are blocked.
    int liveThreads() const;
    int blockedThreads() const;
    // Thread starts fail with this error number from now on (0: they work).
    void failThreadStarts(int error);
    // Commands handed to the shell, in order.
    std::vector<std::string> commands() const;
    // The names of the descriptors open without O_CLOEXEC as each command
    // ran, command after command: what its shell would have inherited.
    std::vector<std::string> inheritedByCommands() const;
    // Trace lines so far (when not streamed to a file).
    std::vector<std::string> trace() const;
    void clearTrace();
    // Descriptors open now.
    int openDescriptors() const;
    // The MAX7219 chain; null without SPI.
    const Max7219Chain* chain() const { return chain_.get(); }
    std::string picture() const;
    // The 256 registers of the I2C device at address on bus; empty when
    // there is none.
    std::vector<uint8_t> i2cRegisters(int bus, int address) const;
    // Virtual time in microseconds.
    int64_t now() const;
    // Called after each sleep, with the board unlocked (the terminal view).
    void onSleep(std::function<void()> hook) { onSleep_ = std::move(hook); }
    // Called on each latch of the chain (LOAD on its line or on the SPI
    // chip select), with the board locked (it may read
    // the chain, and call nothing of the board) and the board's time in
    // microseconds (virtual, or the real monotonic clock).
    void onLatch(std::function<void(int64_t time)> hook) { onLatch_ = std::move(hook); }

    // --- Fault injection (fault_plan.h) -----------------------------------
    // The name trace lines give descriptor fd.
    std::string descriptorName(int fd) const;
    // A call the fault plan fails: traced as line + " -> ERRNAME", errno set
    // to error, -1 returned. A failed close passes its descriptor as
    // releasing: it is released all the same.
    int injectFailure(const std::string& line, int error, int releasing = -1);

    // The installed board, or null.
    static VirtualBoard* current();

private:
    friend class BoardBuilder;
    explicit VirtualBoard(const BoardBuilder& config);
    // Makes board the one current() returns; aborts while another is.
    static void install(VirtualBoard* board);

    void traceLine(const std::string& line);
    // The time onLatch reports, with the board locked.
    int64_t latchTime() const;
    int fail(const std::string& line, int error);
    DeviceNode* nodeFor(const std::string& path) const;
    void changeInput(int gpio, int level);
    short pollEvents(const struct pollfd& p) const;
    int pollResults(struct pollfd* fds, nfds_t nfds) const;

    int board_;
    int loadGpio_;
    std::vector<int> pinGpios_;  // by header pin, 0 to 50
    FILE* traceFile_;
    bool traced_;
    std::function<void()> pollChange_;
    std::function<void()> onSleep_;
    std::function<void(int64_t)> onLatch_;

    // The one lock: held through every call, the devices' and the clock's
    // included (they have none of their own).
    mutable std::mutex mutex_;
    std::vector<std::string> trace_;
    std::unique_ptr<Max7219Chain> chain_;
    std::unique_ptr<DescriptorTable> files_;
    // Who answers an open, in the order they are asked.
    std::vector<std::unique_ptr<DeviceNode>> nodes_;
    SysfsGpio* gpio_ = nullptr;
    GpioCdev* cdev_ = nullptr;
    bool sysfsGpio_ = true;
    int64_t lateWakeups_ = 0;
    I2cDevNode* i2c_ = nullptr;
    std::unique_ptr<GpioUtility> shell_;
    std::unique_ptr<VirtualClock> clock_;
};

}  // namespace sim
