// What happens to the virtual board from outside while a program runs:
// input lines changing level, infrared codes arriving, I2C devices on its
// buses. Each is parsed from an option's text; times are milliseconds from
// the start of the run, header pins as the library numbers them (0 the
// button, 50 the IR line).
//
//   --input PIN:LEVEL@MS[,LEVEL@MS...]  the line's level changes then
//   --nec ADDRESS:COMMAND@MS            a well-timed NEC frame on the IR line
//   --ir-pulses @MS:GAP_US[,GAP_US...]  the IR line toggles at MS and after
//                                       each gap in turn
//   --i2c-device BUS:ADDR[:HEXBYTES]    a register-file device, its registers
//                                       from 0x00 on holding the bytes
//
// Numbers are decimal (any count of leading zeros, no sign); an I2C
// address and NEC's address and command may be 0x-hex too.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "virtual_board.h"

namespace sim {

struct Stimulus {
    int pin = 0;
    // Levels at times (microseconds from the start), or, when toggles is
    // set, toggles at start and after each gap.
    std::vector<VirtualBoard::Change> changes;
    bool toggles = false;
    int64_t start = 0;
    std::vector<int64_t> gaps;
    // The line's level before the first change (-1: as the board has it).
    int idleLevel = -1;
};

struct I2cDeviceStimulus {
    int bus = 0;
    int address = 0;
    std::vector<uint8_t> registers;
};

// Each parse returns "" and fills *out, or the reason the text is refused.
std::string parseInputStimulus(const std::string& text, Stimulus* out);
std::string parseNecStimulus(const std::string& text, Stimulus* out);
std::string parseIrPulsesStimulus(const std::string& text, Stimulus* out);
std::string parseI2cDeviceStimulus(const std::string& text, I2cDeviceStimulus* out);

// The gaps of an NEC frame after its first edge, in microseconds: the 9 ms
// mark, the 4.5 ms space, 32 bits least significant first (a 562 µs mark,
// then a 562 µs space for 0 or a 1687 µs one for 1) and the final mark.
// The bytes are address, its complement, command, its complement; an
// address above 0xFF is extended NEC: its low byte, then its high byte.
std::vector<int64_t> necFrameGaps(int address, int command);

// One level change of a stimulus in the order it happens: an absolute
// level at a time from the start.
struct TimedLevel {
    int64_t time;
    int gpio;
    int level;
};
// The changes of all stimuli on a board, by time (a toggle resolved against
// the levels before it, starting from each line's idle level or the
// board's). Stimuli on pins without a line are left out.
std::vector<TimedLevel> timeline(const VirtualBoard& board, const std::vector<Stimulus>& stimuli);

// Sets the idle levels and schedules every change on the virtual clock,
// the start being the board's time now.
void scheduleStimuli(VirtualBoard& board, const std::vector<Stimulus>& stimuli);

// The same on the real clock: sets the idle levels at once, then makes each
// change when its time comes, counted from start, on a thread of its own.
// Stopping (or the end of the object) ends it at once, between changes too.
class RealTimePlayer {
public:
    RealTimePlayer(VirtualBoard& board, const std::vector<Stimulus>& stimuli,
                   std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
    ~RealTimePlayer();
    RealTimePlayer(const RealTimePlayer&) = delete;
    RealTimePlayer& operator=(const RealTimePlayer&) = delete;
    void stop();

private:
    void run();

    VirtualBoard& board_;
    std::vector<TimedLevel> changes_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace sim
