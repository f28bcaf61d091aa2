/*
 * Turns the text of the stimulus options into Stimulus and I2cDeviceStimulus values and builds the
 * gap lists of NEC frames. timeline merges all stimuli into one list of absolute level changes
 * sorted by time. scheduleStimuli puts that list on the board's virtual clock, and RealTimePlayer
 * plays it on the real clock from a thread of its own. Both first set the idle levels and then
 * build the timeline, so the lines start at their idle levels before any change.
 */
#include "stimulus.h"

#include <stdlib.h>

#include <algorithm>
#include <map>

#include "gorvane_boards.h"
#include "sim_options.h"

namespace sim {

namespace {

// The largest MS any option takes. Times become microseconds by multiplying by 1000, so the
// biggest is 86,400,000,000 µs.
const int64_t kMaxMs = 24LL * 3600 * 1000;  // a day of virtual time

// Decimal, whole, from min to max.
bool number(const std::string& text, int64_t min, int64_t max, int64_t* value)
{
    return parseNumber(text, min, max, false, value);
}

// The same, or 0x-hex: the addresses and commands written as hex by custom.
bool hexNumber(const std::string& text, int64_t min, int64_t max, int64_t* value)
{
    return parseNumber(text, min, max, true, value);
}

// Every separator ends a piece, so "" gives one empty piece and "0@5," gives a trailing empty one,
// which the callers' number checks then refuse.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        pieces.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return pieces;
        from = at + 1;
    }
}

}  // namespace

std::string parseInputStimulus(const std::string& text, Stimulus* out)
{
    const std::string usage = "--input needs PIN:LEVEL@MS[,LEVEL@MS...] (PIN 0 to " +
                              std::to_string(gvn::kMaxPin) + ", LEVEL 0 or 1)";
    // The pin is everything before the first colon, and each LEVEL@MS after it is split at the
    // first '@' of its piece.
    const size_t colon = text.find(':');
    int64_t pin;
    if (colon == std::string::npos || !number(text.substr(0, colon), 0, gvn::kMaxPin, &pin))
        return usage;
    // The result is built locally and copied to *out only after every piece has passed, so refused
    // text leaves *out as it was.
    Stimulus s;
    s.pin = static_cast<int>(pin);
    for (const std::string& piece : split(text.substr(colon + 1), ',')) {
        const size_t at = piece.find('@');
        int64_t level, ms;
        if (at == std::string::npos || !number(piece.substr(0, at), 0, 1, &level) ||
            !number(piece.substr(at + 1), 0, kMaxMs, &ms))
            return usage;
        // The changes keep the order they were written in, and timeline sorts them later:
        // "1@20,0@10" sets 0 at 10 ms before 1 at 20 ms.
        s.changes.push_back({ms * 1000, static_cast<int>(level)});
    }
    *out = s;
    return "";
}

std::vector<int64_t> necFrameGaps(int address, int command)
{
    // Plain NEC sends the address and then its complement, while above 0xFF both bytes come from
    // the address. For example, address 0x04 with command 0x08 gives bits 0xF708FB04.
    const int low = address > 0xFF ? address & 0xFF : address;
    const int high = address > 0xFF ? (address >> 8) & 0xFF : ~address & 0xFF;
    const uint32_t bits = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 8 |
                          static_cast<uint32_t>(command & 0xFF) << 16 |
                          static_cast<uint32_t>(~command & 0xFF) << 24;
    std::vector<int64_t> gaps = {9000, 4500};
    // Bit 0 goes first. For 0xF708FB04 the first pair is 562, 562 (a 0) and the third is 562, 1687
    // (a 1).
    for (int bit = 0; bit < 32; bit++) {
        gaps.push_back(562);
        gaps.push_back((bits >> bit) & 1 ? 1687 : 562);
    }
    // 2 + 64 + 1 = 67 gaps, so the frame has 68 edges, an even count that leaves the line back at
    // its idle level.
    gaps.push_back(562);
    return gaps;
}

std::string parseNecStimulus(const std::string& text, Stimulus* out)
{
    const size_t colon = text.find(':');
    const size_t at = text.find('@');
    int64_t address, command, ms;
    // The first '@' must come after the first colon, and COMMAND is the text between them.
    if (colon == std::string::npos || at == std::string::npos || at < colon ||
        !hexNumber(text.substr(0, colon), 0, 0xFFFF, &address) ||
        !hexNumber(text.substr(colon + 1, at - colon - 1), 0, 0xFF, &command) ||
        !number(text.substr(at + 1), 0, kMaxMs, &ms))
        return "--nec needs ADDRESS:COMMAND@MS (ADDRESS up to 0xFFFF, COMMAND up to 0xFF)";
    Stimulus s;
    s.pin = gvn::kIrPin;
    s.toggles = true;
    s.start = ms * 1000;
    s.gaps = necFrameGaps(static_cast<int>(address), static_cast<int>(command));
    s.idleLevel = 1;  // a receiver's output idles high; a mark pulls it low
    *out = s;
    return "";
}

std::string parseIrPulsesStimulus(const std::string& text, Stimulus* out)
{
    const std::string usage = "--ir-pulses needs @MS:GAP_US[,GAP_US...] (gaps 1 or more)";
    const size_t colon = text.find(':');
    int64_t ms;
    // Since text[0] is '@', any colon is at 1 or later, and the text between them is MS alone.
    if (text.empty() || text[0] != '@' || colon == std::string::npos ||
        !number(text.substr(1, colon - 1), 0, kMaxMs, &ms))
        return usage;
    Stimulus s;
    s.pin = gvn::kIrPin;
    s.toggles = true;
    s.start = ms * 1000;
    // An empty gap list splits into one empty piece, which number refuses, so at least one gap is
    // needed. Each gap is 1 µs to 10 s.
    for (const std::string& piece : split(text.substr(colon + 1), ',')) {
        int64_t gap;
        if (!number(piece, 1, 10000000, &gap))
            return usage;
        s.gaps.push_back(gap);
    }
    s.idleLevel = 1;
    *out = s;
    return "";
}

std::string parseI2cDeviceStimulus(const std::string& text, I2cDeviceStimulus* out)
{
    const std::string usage = "--i2c-device needs BUS:ADDR[:HEXBYTES] (ADDR 0x03 to 0x77, up to 256 bytes)";
    const std::vector<std::string> pieces = split(text, ':');
    int64_t bus, address;
    // Two pieces mean no register bytes and three mean bytes follow; any further colon is refused.
    if (pieces.size() < 2 || pieces.size() > 3 || !number(pieces[0], 0, 255, &bus) ||
        !hexNumber(pieces[1], 0x03, 0x77, &address))
        return usage;
    I2cDeviceStimulus d;
    d.bus = static_cast<int>(bus);
    d.address = static_cast<int>(address);
    if (pieces.size() == 3) {
        const std::string& hex = pieces[2];
        // At most 512 hex digits, two per byte, give 256 registers, and an empty third piece gives
        // none. These checks leave strtol nothing to fail on.
        if (hex.size() % 2 != 0 || hex.size() > 512 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return usage;
        for (size_t i = 0; i < hex.size(); i += 2)
            d.registers.push_back(static_cast<uint8_t>(strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    *out = d;
    return "";
}

std::vector<TimedLevel> timeline(const VirtualBoard& board, const std::vector<Stimulus>& stimuli)
{
    std::vector<TimedLevel> all;
    std::map<int, std::vector<int64_t>> toggles;  // the toggle times, by line
    for (const Stimulus& s : stimuli) {
        const int gpio = board.headerGPIO(s.pin);
        if (gpio < 0)
            continue;
        for (const VirtualBoard::Change& c : s.changes)
            all.push_back({c.time, gpio, c.level});
        if (s.toggles) {
            // Toggle times are absolute: the start, then the running sum of the gaps.
            int64_t t = s.start;
            toggles[gpio].push_back(t);
            for (int64_t gap : s.gaps) {
                t += gap;
                toggles[gpio].push_back(t);
            }
        }
    }
    // A toggle flips the level the line has just before it (--input changes
    // on a line that also toggles are not counted in).
    for (auto& [gpio, times] : toggles) {
        std::sort(times.begin(), times.end());
        // The line starts at the board's level, which any toggling stimulus on it with an idle
        // level replaces, the last such stimulus winning. Each sorted toggle then flips it.
        int level = board.level(gpio);
        for (const Stimulus& s : stimuli) {
            if (s.toggles && s.idleLevel >= 0 && board.headerGPIO(s.pin) == gpio)
                level = s.idleLevel;
        }
        for (int64_t time : times) {
            level = !level;
            all.push_back({time, gpio, level});
        }
    }
    // The sort is stable, so changes at the same time keep their order: --input changes in
    // stimulus order, then toggles line by line in map order. The later of two changes is applied
    // last and stands.
    std::stable_sort(all.begin(), all.end(),
                     [](const TimedLevel& a, const TimedLevel& b) { return a.time < b.time; });
    return all;
}

namespace {

void setIdleLevels(VirtualBoard& board, const std::vector<Stimulus>& stimuli)
{
    // Applied in stimulus order, so when two stimuli share a line the later idle level stands.
    for (const Stimulus& s : stimuli) {
        const int gpio = board.headerGPIO(s.pin);
        if (gpio >= 0 && s.idleLevel >= 0)
            board.setInput(gpio, s.idleLevel);
    }
}

}  // namespace

void scheduleStimuli(VirtualBoard& board, const std::vector<Stimulus>& stimuli)
{
    setIdleLevels(board, stimuli);
    // Changes due at the start are there before the program reads a line.
    const int64_t origin = board.now();
    // Changes at time 0 are set at once instead of scheduled, and the others are offset from the
    // board's time now.
    for (const TimedLevel& change : timeline(board, stimuli)) {
        if (change.time == 0)
            board.setInput(change.gpio, change.level);
        else
            board.schedule(change.gpio, {{origin + change.time, change.level}});
    }
}

RealTimePlayer::RealTimePlayer(VirtualBoard& board, const std::vector<Stimulus>& stimuli,
                               std::chrono::steady_clock::time_point start)
    : board_(board), start_(start)
{
    // The idle levels are set here, on the caller's thread. A thread is started only when there
    // are changes to play, so thread_ may never be joinable.
    setIdleLevels(board, stimuli);
    changes_ = timeline(board, stimuli);
    if (!changes_.empty())
        thread_ = std::thread([this] { run(); });
}

RealTimePlayer::~RealTimePlayer() { stop(); }

void RealTimePlayer::stop()
{
    {
        // The flag is set under the mutex so run cannot check it and then start waiting in
        // between, which would miss the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The join waits out a setInput in progress. A second call, or the destructor after stop,
    // finds nothing left to join.
    if (thread_.joinable())
        thread_.join();
}

void RealTimePlayer::run()
{
    for (const TimedLevel& c : changes_) {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_until returns the predicate: true means a stop was asked, false means the change's
        // time has come. A time already past returns at once, so a late player catches up in
        // order.
        if (wake_.wait_until(lock, start_ + std::chrono::microseconds(c.time), [this] { return stop_; }))
            return;
        // The lock is dropped before setInput so that stop can raise its flag while the board is
        // being changed.
        lock.unlock();
        board_.setInput(c.gpio, c.level);
    }
}

}  // namespace sim
