// The virtual board: a model of the kernel interfaces the board library
// uses, so the real library, driver and command run unchanged on a machine
// without GPIO or SPI.
//
// It models /run/machine.id, sysfs GPIO (export, unexport, gpioN/direction,
// value and edge) for the board's lines, spidev devices with a MAX7219
// chain on /dev/spidev1.1 whose LOAD input is the GPIO of header pin 24,
// i2c-dev buses /dev/i2c-N with register-file devices (i2c_bus.h), the
// `gpio` utility (commands recorded, not run) and the clock (real, or
// virtual: sleeping advances it at once). Every kernel call is traced.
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

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "i2c_bus.h"
#include "max7219_chain.h"

namespace sim {

class VirtualBoard;

class BoardBuilder {
public:
    // A board-table name without its trailing newline ("Le potato"); the
    // board's lines are modelled and /run/machine.id holds its exact entry.
    BoardBuilder& board(const std::string& name);
    // /run/machine.id with exactly this content instead.
    BoardBuilder& machineId(const std::string& content);
    BoardBuilder& noMachineId();
    // MAX7219 modules wired to /dev/spidev1.1 (default 4).
    BoardBuilder& modules(int count);
    BoardBuilder& noSpi();
    // /dev/i2c-BUS, a register-file device at a 7-bit address on it (its
    // registers from 0x00 on set to registers, the rest zero), an address a
    // kernel driver holds. Each adds the bus when it is not there yet.
    BoardBuilder& i2cBus(int bus);
    BoardBuilder& i2cDevice(int bus, int address, const std::vector<uint8_t>& registers = {});
    BoardBuilder& i2cBusy(int bus, int address);
    // Real time and real sleeping instead of the virtual clock.
    BoardBuilder& realClock();
    // Virtual clock start, in microseconds of the monotonic clock.
    BoardBuilder& startTime(int64_t microseconds);
    // Write each trace line to file as it happens (and keep none in memory).
    BoardBuilder& traceTo(FILE* file);
    // Installs the board for the kernel binding; it stays installed until
    // the returned object is destroyed.
    std::unique_ptr<VirtualBoard> build();

    // The board index of a table name given without its trailing newline,
    // or -1.
    static int findBoard(const std::string& name);

private:
    friend class VirtualBoard;
    int board_ = 2;  // Raspberry Pi
    std::optional<std::string> machineId_;
    bool machineIdSet_ = false;
    int modules_ = 4;
    bool spi_ = true;
    std::map<int, I2cBus> i2cBuses_;
    bool virtualClock_ = true;
    int64_t startTime_ = 1000000;
    FILE* traceFile_ = nullptr;
};

class VirtualBoard {
public:
    static BoardBuilder make() { return BoardBuilder(); }
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // --- The kernel calls (errno set on failure) -------------------------
    int open(const char* path, int flags);
    int close(int fd);
    ssize_t read(int fd, void* buf, size_t count);
    ssize_t write(int fd, const void* buf, size_t count);
    off_t lseek(int fd, off_t offset, int whence);
    int ioctl(int fd, unsigned long request, unsigned long arg);
    int poll(struct pollfd* fds, nfds_t nfds, int timeoutMs);
    int system(const char* command);
    int clockMonotonic(struct timespec* ts);
    int usleep(unsigned int usec);
    int startThread(void* (*body)(void*), void* arg);

    // --- What a test looks at ---------------------------------------------
    int boardIndex() const { return board_; }
    // The GPIO wired to the chain's LOAD input, -1 when pin 24 has none.
    int loadGPIO() const { return loadGpio_; }
    bool exported(int gpio) const;
    // "in" or "out"; empty when not exported.
    std::string direction(int gpio) const;
    // The line's level: driven for outputs, as set by setInput for inputs.
    int level(int gpio) const;
    // Drives an input line from outside (a button, a sensor).
    void setInput(int gpio, int level);
    // Commands handed to the shell, in order.
    std::vector<std::string> commands() const;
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

    // The installed board, or null.
    static VirtualBoard* current();

private:
    friend class BoardBuilder;
    explicit VirtualBoard(const BoardBuilder& config);

    enum class NodeKind { MachineId, Export, Unexport, Direction, Value, Edge, Spidev, I2c };
    struct Line {
        bool exported = false;
        bool output = false;
        int level = 0;
        std::string edge = "none";
    };
    struct OpenFile {
        NodeKind kind;
        std::string path;
        int accmode;
        off_t offset = 0;
        int gpio = -1;      // sysfs line files
        bool stale = false; // the line was unexported under it
        uint8_t spiMode = 0;
        uint32_t spiSpeed = 0;
        int i2cBus = -1;      // i2c-dev nodes
        int i2cAddress = 0;   // selected by I2C_SLAVE
    };

    void traceLine(const std::string& line);
    std::string fdName(int fd) const;
    int fail(const std::string& line, int error);
    OpenFile* file(int fd);
    bool lookup(const std::string& path, NodeKind* kind, int* gpio) const;
    ssize_t readNode(OpenFile& f, void* buf, size_t count, std::string* data);
    int writeNode(OpenFile& f, const std::string& data);
    void drive(int gpio, int level);
    int spiTransfer(int fd, OpenFile& f, unsigned long arg);

    int board_;
    std::optional<std::string> machineId_;
    bool spi_;
    std::map<int, I2cBus> i2cBuses_;
    bool virtualClock_;
    int loadGpio_;
    FILE* traceFile_;
    std::unique_ptr<Max7219Chain> chain_;
    std::function<void()> onSleep_;

    mutable std::mutex mutex_;
    std::map<int, Line> lines_;          // the board's GPIO lines
    std::map<int, OpenFile> files_;      // open descriptors
    std::vector<std::string> trace_;
    std::vector<std::string> commands_;
    int64_t now_;                        // virtual time, microseconds
};

}  // namespace sim
