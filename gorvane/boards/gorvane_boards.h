// The board table: one record per board, with a lookup, shared by the
// library and by anything that models the boards (the virtual board).
// Header only, so that no library object is needed to read it.
//
// A record names the board as /run/machine.id holds it, its header's pin
// count, its GPIO controllers (by the labels the kernel gives them) and,
// for the button, the IR receiver and each header pin, the controller and
// the offset of its line there. The global GPIO numbers sysfs takes are
// derived from those: the controller's legacy base plus the offset. To add
// a board, add a record (and a header layout, unless it shares one).
#pragma once

#include <stddef.h>
#include <string.h>

#include "gorvane_header_pins.h"

namespace gvn {

constexpr int kMaxPin = 50;  // pins 0–50; 50 is the IR line
constexpr int kIrPin = 50;

// A GPIO controller. The table numbers its lines from a fixed legacy base:
// line k is GPIO legacyBase + k. A kernel that numbers the controller from
// another base (found by its label in /sys/class/gpio/gpiochip*/label)
// moves all of its lines by the difference.
struct GpioController {
    const char* label;
    int legacyBase;
    int lines;
};
struct ControllerSet {
    const GpioController* controllers;
    int count;
};

template <int N>
constexpr ControllerSet controllers(const GpioController (&list)[N])
{
    return {list, N};
}

// Broadcom: one controller, whichever of these the SoC has.
constexpr GpioController kBcmControllers[] = {
    {"pinctrl-bcm2835", 0, 54},
    {"pinctrl-bcm2711", 0, 58},
    {"pinctrl-rp1", 0, 54},
};
// Allwinner H2+, H3 and H5: the main pin controller and R_PIO.
constexpr GpioController kSunxiH3Controllers[] = {
    {"1c20800.pinctrl", 0, 224},
    {"1f02c00.pinctrl", 352, 32},
};
// Allwinner H616.
constexpr GpioController kSunxiH616Controllers[] = {
    {"300b000.pinctrl", 0, 288},
    {"7022000.pinctrl", 352, 32},
};
// Rockchip RK3399: five banks of 32 lines.
constexpr GpioController kRk3399Controllers[] = {
    {"gpio0", 0, 32}, {"gpio1", 32, 32}, {"gpio2", 64, 32}, {"gpio3", 96, 32}, {"gpio4", 128, 32},
};
// Rockchip RK3288, as mainline numbers its banks (bank 0 has 24 lines).
constexpr GpioController kRk3288Controllers[] = {
    {"gpio0", 0, 24},   {"gpio1", 24, 32},  {"gpio2", 56, 32},  {"gpio3", 88, 32},  {"gpio4", 120, 32},
    {"gpio5", 152, 32}, {"gpio6", 184, 32}, {"gpio7", 216, 32}, {"gpio8", 248, 32},
};
// Which bases the table's numbers of these SoCs assume is not known, so the
// records say their numbers are not to be moved; the labels and offsets
// below are unverified (the character device finds lines by them).
// Amlogic S905X (Le potato): the always-on bank, then the peripheral banks.
constexpr GpioController kAmlogicGxlControllers[] = {
    {"aobus-banks", 0, 11},
    {"periphs-banks", 11, 100},
};
// Amlogic S905 (NanoPi K2).
constexpr GpioController kAmlogicGxbbControllers[] = {
    {"periphs-banks", 0, 256},
};
// Samsung/Nexell S5P4418 (NanoPi 2): banks A to E and the alive bank.
constexpr GpioController kS5p4418Controllers[] = {
    {"gpioa", 0, 32},  {"gpiob", 32, 32},  {"gpioc", 64, 32},
    {"gpiod", 96, 32}, {"gpioe", 128, 32}, {"gpioalv", 160, 6},
};

// The most controllers a board has.
constexpr int kMaxControllers = 9;

// A line: the controller (its index in the board's set) and the offset
// within it; controller -1 where there is no line.
struct HeaderLine {
    int controller = -1;
    int offset = 0;
};
constexpr HeaderLine none{};
constexpr HeaderLine at(int controller, int offset) { return {controller, offset}; }

// The lines of a header, by pin number (entry 0 unused: the button is the
// record's). Pins past the list have no line.
struct HeaderLayout {
    HeaderLine pins[kLastHeaderPin + 1];
};

struct BoardRecord {
    const char* name;  // as /run/machine.id holds it
    int pinCount;
    ControllerSet controllers;
    // Whether a running kernel's own base for a controller moves its lines'
    // numbers (false: the legacy numbers are used as they are).
    bool renumbered;
    HeaderLine button;
    HeaderLine ir;
    const HeaderLayout* header;
    // Other names systems write to /run/machine.id today for the board,
    // byte for byte (Armbian writes its board name and a newline). A
    // record's name always wins; these count only where none matches.
    const char* aliases[3];
};

// clang-format off
constexpr HeaderLayout kLePotatoHeader = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 5), none, at(0, 4), none, at(1, 97), at(1, 90),  // 1-8
    none, at(1, 91), none, at(0, 6), at(0, 9), none, at(1, 99), at(1, 92),  // 9-16
    none, at(1, 93), at(1, 86), none, at(1, 87), at(1, 78), at(1, 89), at(1, 88),  // 17-24
    none, at(1, 79), at(1, 74), at(1, 75), at(1, 95), none, at(1, 96), at(1, 94),  // 25-32
    at(1, 84), none, at(1, 85), at(1, 80), at(1, 83), at(1, 81), none, at(1, 82),  // 33-40
}};

constexpr HeaderLayout kBananaPiM2ZeroHeader = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 12), none, at(0, 11), none, at(0, 6), at(0, 13),  // 1-8
    none, at(0, 14), at(0, 1), at(0, 110), at(0, 0), none, at(0, 3), at(0, 15),  // 9-16
    none, at(0, 68), at(0, 64), none, at(0, 65), at(0, 2), at(0, 66), at(0, 67),  // 17-24
    none, at(0, 71), at(0, 19), at(0, 18), at(0, 7), none, at(0, 8), at(1, 2),  // 25-32
    at(0, 9), none, at(0, 10), at(1, 4), at(0, 17), at(0, 21), none, at(0, 20),  // 33-40
}};

constexpr HeaderLayout kRaspberryPiHeader = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 2), none, at(0, 3), none, at(0, 4), at(0, 14),  // 1-8
    none, at(0, 15), at(0, 17), at(0, 18), at(0, 27), none, at(0, 22), at(0, 23),  // 9-16
    none, at(0, 24), at(0, 10), none, at(0, 9), at(0, 25), at(0, 11), at(0, 8),  // 17-24
    none, at(0, 7), at(0, 0), at(0, 1), at(0, 5), none, at(0, 6), at(0, 12),  // 25-32
    at(0, 13), none, at(0, 19), at(0, 16), at(0, 26), at(0, 20), none, at(0, 21),  // 33-40
}};

constexpr HeaderLayout kOrangePiZeroHeader = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 12), none, at(0, 11), none, at(0, 6), at(0, 198),  // 1-8
    none, at(0, 199), at(0, 1), at(0, 7), at(0, 0), none, at(0, 3), at(0, 19),  // 9-16
    none, at(0, 18), at(0, 15), none, at(0, 16), at(0, 2), at(0, 14), at(0, 13),  // 17-24
    none, at(0, 10), none, at(0, 5), at(0, 4),  // 25-29
}};

constexpr HeaderLayout kOrangePiZeroPlus2Header = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 12), none, at(0, 11), none, at(0, 6), at(0, 0),  // 1-8
    none, at(0, 1), at(1, 0), at(0, 107), at(1, 1), none, at(0, 3), at(0, 19),  // 9-16
    none, at(0, 18), none, none, none, at(0, 2), at(0, 14), at(0, 13),  // 17-24
    none, at(0, 110), none, at(0, 5), at(0, 4),  // 25-29
}};

constexpr HeaderLayout kOrangePiZero2Header = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 229), none, at(0, 228), none, at(0, 73), at(0, 226),  // 1-8
    none, at(0, 227), at(0, 70), at(0, 75), at(0, 69), none, at(0, 72), at(0, 79),  // 9-16
    none, at(0, 78), at(0, 231), none, at(0, 232), at(0, 71), at(0, 230), at(0, 233),  // 17-24
    none, at(0, 74), at(0, 65), none, at(0, 272), none, at(0, 262), none,  // 25-32
    at(0, 234),  // 33-33
}};

constexpr HeaderLayout kOrangePiOneHeader = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 12), none, at(0, 11), none, at(0, 6), at(0, 13),  // 1-8
    none, at(0, 14), at(0, 1), at(0, 110), at(0, 0), none, at(0, 3), at(0, 68),  // 9-16
    none, at(0, 71), at(0, 64), none, at(0, 65), at(0, 2), at(0, 66), at(0, 67),  // 17-24
    none, at(0, 21), at(0, 19), at(0, 18), at(0, 7), none, at(0, 8), at(0, 200),  // 25-32
    at(0, 9), none, at(0, 10), at(0, 201), at(0, 20), at(0, 198), none, at(0, 199),  // 33-40
    at(0, 4), at(0, 5),  // 41-42
}};

constexpr HeaderLayout kNanoPiDuoHeader = {{
    none,  // pin 0 is the button, a field of the record
    at(0, 5), none, at(0, 4), none, none, none, at(0, 11), none,  // 1-8
    at(0, 12), at(1, 11), at(0, 13), at(0, 203), at(0, 14), none, at(0, 16), none,  // 9-16
    at(0, 15), none, at(0, 199), none, at(0, 198),  // 17-21
}};

constexpr HeaderLayout kNanoPi2Header = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(3, 3), none, at(3, 2), none, at(1, 28), at(3, 21),  // 1-8
    none, at(3, 17), at(1, 29), at(1, 26), at(1, 30), none, at(1, 31), at(2, 14),  // 9-16
    none, at(1, 27), at(2, 31), none, at(3, 0), at(3, 1), at(2, 29), at(2, 30),  // 17-24
    none, at(2, 13), at(3, 7), at(3, 6), at(2, 8), none, at(2, 9), at(2, 28),  // 25-32
    at(2, 10), none, at(2, 12), at(2, 7), at(2, 11), at(5, 2), none, at(5, 3),  // 33-40
}};

constexpr HeaderLayout kNanoPiK2Header = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 205), none, at(0, 206), none, at(0, 211), at(0, 102),  // 1-8
    none, at(0, 225), at(0, 212), at(0, 227), at(0, 213), none, at(0, 214), at(0, 226),  // 9-16
    none, at(0, 215), at(0, 216), none, at(0, 218), at(0, 217), at(0, 220), at(0, 219),  // 17-24
    none, at(0, 221), at(0, 207), at(0, 208), at(0, 222), none, at(0, 127), at(0, 223),  // 25-32
    at(0, 155), none, at(0, 252),  // 33-35
}};

constexpr HeaderLayout kNanoPiNeoHeader = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(0, 12), none, at(0, 11), none, at(0, 203), at(0, 198),  // 1-8
    none, at(0, 199), at(0, 0), at(0, 6), at(0, 2), none, at(0, 3), at(0, 200),  // 9-16
    none, at(0, 201), at(0, 64), none, at(0, 65), at(0, 1), at(0, 66), at(0, 67),  // 17-24
    none, none, none, none, none, at(1, 11), at(0, 17), none,  // 25-32
    none, none, none, none, none, none, at(0, 4), at(0, 5),  // 33-40
}};

constexpr HeaderLayout kNanoPiM4Header = {{
    none,  // pin 0 is the button, a field of the record
    none, none, none, none, none, none, at(1, 0), at(4, 17),  // 1-8
    none, at(4, 16), at(1, 1), at(1, 18), at(1, 3), none, at(1, 4), at(1, 22),  // 9-16
    none, at(1, 23), none, none, none, at(1, 24), none, none,  // 17-24
    none, at(4, 21),  // 25-26
}};

constexpr HeaderLayout kTinkerboardHeader = {{
    none,  // pin 0 is the button, a field of the record
    none, none, at(8, 4), none, at(8, 5), none, at(0, 17), at(5, 9),  // 1-8
    none, at(5, 8), at(5, 12), at(6, 0), at(5, 14), none, at(5, 15), at(5, 10),  // 9-16
    none, at(5, 11), at(8, 9), none, at(8, 8), at(5, 19), at(8, 6), at(8, 7),  // 17-24
    none, at(8, 3), at(7, 17), at(7, 18), at(5, 13), none, at(5, 16), at(7, 23),  // 25-32
    at(7, 22), none, at(6, 1), at(7, 7), at(7, 8), at(6, 3), none, at(6, 4),  // 33-40
}};

// Shared by the boards whose headers are wired alike: Orange Pi Zero and
// Zero Plus, Orange Pi Lite and One, NanoPi Neo, Air and Neo 2.
constexpr BoardRecord kBoards[] = {
    {"Le potato\n", 40, controllers(kAmlogicGxlControllers), false, none, at(0, 7), &kLePotatoHeader, {}},
    {"Banana Pi M2 Zero\n", 40, controllers(kSunxiH3Controllers), true, at(1, 3), none, &kBananaPiM2ZeroHeader, {}},
    {"Raspberry Pi", 40, controllers(kBcmControllers), true, none, none, &kRaspberryPiHeader,
     {"Raspberry Pi\n", "Raspberry Pi 4\n"}},  // Armbian since 2025; before 2025
    {"Orange Pi Zero Plus\n", 29, controllers(kSunxiH3Controllers), true, none, at(1, 11), &kOrangePiZeroHeader, {}},
    {"Orange Pi Zero Plus 2\n", 29, controllers(kSunxiH3Controllers), true, none, at(1, 11), &kOrangePiZeroPlus2Header, {}},
    {"Orange Pi Zero\n", 29, controllers(kSunxiH3Controllers), true, none, at(1, 11), &kOrangePiZeroHeader, {}},
    {"Orange Pi Zero 2\n", 34, controllers(kSunxiH616Controllers), true, none, at(1, 11), &kOrangePiZero2Header,
     {"Orange Pi Zero2\n"}},  // Armbian since 2020
    {"Orange Pi Lite\n", 43, controllers(kSunxiH3Controllers), true, at(1, 3), at(1, 11), &kOrangePiOneHeader, {}},
    {"Orange Pi One\n", 43, controllers(kSunxiH3Controllers), true, at(1, 3), none, &kOrangePiOneHeader, {}},
    {"NanoPi Duo\n", 32, controllers(kSunxiH3Controllers), true, at(1, 3), none, &kNanoPiDuoHeader, {}},
    {"NanoPi 2\n", 40, controllers(kS5p4418Controllers), false, at(0, 0), none, &kNanoPi2Header, {}},
    {"Nanopi K2\n", 40, controllers(kAmlogicGxbbControllers), false, at(0, 3), none, &kNanoPiK2Header,
     {"NanoPi K2\n"}},  // Armbian since April 2019
    {"NanoPi Neo\n", 40, controllers(kSunxiH3Controllers), true, none, none, &kNanoPiNeoHeader, {}},
    {"NanoPi Air\n", 40, controllers(kSunxiH3Controllers), true, none, none, &kNanoPiNeoHeader, {}},
    {"NanoPi Neo 2\n", 40, controllers(kSunxiH3Controllers), true, none, none, &kNanoPiNeoHeader, {}},
    {"NanoPi M4\n", 41, controllers(kRk3399Controllers), true, none, none, &kNanoPiM4Header,
     {"Nanopi M4\n"}},  // Armbian 2018-2019
    {"Tinkerboard\n", 41, controllers(kRk3288Controllers), true, none, none, &kTinkerboardHeader,
     {"Tinker Board\n"}},  // Armbian since November 2022
};
// clang-format on

constexpr int kBoardCount = static_cast<int>(sizeof kBoards / sizeof kBoards[0]);

// Every line a record names lies within its controller.
constexpr bool lineFits(const BoardRecord& board, const HeaderLine& line)
{
    return line.controller < 0 || (line.controller < board.controllers.count && line.offset >= 0 &&
                                   line.offset < board.controllers.controllers[line.controller].lines);
}
constexpr bool recordsFit()
{
    for (const BoardRecord& board : kBoards) {
        if (board.controllers.count > kMaxControllers || board.pinCount > kLastHeaderPin ||
            !lineFits(board, board.button) || !lineFits(board, board.ir))
            return false;
        for (const HeaderLine& line : board.header->pins) {
            if (!lineFits(board, line))
                return false;
        }
    }
    return true;
}
static_assert(recordsFit(), "every record's lines are within its controllers");

constexpr int mostPins()
{
    int most = 0;
    for (const BoardRecord& board : kBoards)
        most = board.pinCount > most ? board.pinCount : most;
    return most;
}
static_assert(mostPins() == kLastHeaderPin, "the header pins' range is the table's");

constexpr const char* boardName(int board) { return kBoards[board].name; }
constexpr int pinCount(int board) { return kBoards[board].pinCount; }

// The line of a pin on a board (0 the button, 50 the IR line), or none.
constexpr HeaderLine pinLine(int board, int pin)
{
    if (board < 0 || board >= kBoardCount || pin < 0)
        return none;
    if (pin == 0)
        return kBoards[board].button;
    if (pin == kIrPin)
        return kBoards[board].ir;
    if (pin > kLastHeaderPin)
        return none;
    return kBoards[board].header->pins[pin];
}

// Where a pin's line is: controller index and offset. False for none.
constexpr bool boardLine(int board, int pin, int* controller, int* offset)
{
    const HeaderLine line = pinLine(board, pin);
    if (line.controller < 0)
        return false;
    *controller = line.controller;
    *offset = line.offset;
    return true;
}

// Controller i of a board's set.
constexpr const GpioController& boardController(int board, int i)
{
    return kBoards[board].controllers.controllers[i];
}

// The GPIO number of a pin on a board in the table's numbering, or -1 when
// the pin has no GPIO (outside the header, a pin without a line, or pin 50
// without IR line).
constexpr int pinToGPIO(int board, int pin)
{
    const HeaderLine line = pinLine(board, pin);
    return line.controller < 0 ? -1 : boardController(board, line.controller).legacyBase + line.offset;
}

constexpr bool hasIR(int board) { return kBoards[board].ir.controller >= 0; }
constexpr bool hasButton(int board) { return kBoards[board].button.controller >= 0; }

// The controllers whose lines a running kernel's bases move: the board's
// set where its numbers are known, else none.
constexpr ControllerSet renumberedControllers(int board)
{
    return kBoards[board].renumbered ? kBoards[board].controllers : ControllerSet{nullptr, 0};
}

// The device tree's model (/proc/device-tree/model without its NUL), for
// systems that write no /run/machine.id. Matched whole, or as a prefix where
// the firmware adds the model and revision ("Raspberry Pi 4 Model B Rev 1.4").
struct BoardModel {
    const char* model;
    bool prefix;
    int board;
};
constexpr BoardModel kDeviceTreeModels[] = {
    {"Raspberry Pi ", true, 2},
    {"Libre Computer AML-S905X-CC", false, 0},
    {"Libre Computer Board AML-S905X-CC", false, 0},
    {"Libre Technology CC", false, 0},
    {"Banana Pi BPI-M2-Zero", false, 1},
    {"Xunlong Orange Pi Zero Plus", false, 3},
    {"OrangePi Zero Plus2 H3", false, 4},
    {"OrangePi Zero Plus2", false, 4},
    {"Xunlong Orange Pi Zero", false, 5},
    {"OrangePi Zero2", false, 6},
    {"Xunlong Orange Pi Lite", false, 7},
    {"Xunlong Orange Pi One", false, 8},
    {"FriendlyARM NanoPi DUO", false, 9},
    {"FriendlyElec NanoPi 2", false, 10},
    {"FriendlyARM NanoPi K2", false, 11},
    {"FriendlyARM NanoPi NEO", false, 12},
    {"FriendlyARM NanoPi NEO Air", false, 13},
    {"FriendlyARM NanoPi NEO 2", false, 14},
    {"FriendlyElec NanoPi M4", false, 15},
    {"Rockchip RK3288 Asus Tinker Board", false, 16},
    {"Rockchip RK3288 Asus Tinker Board S", false, 16},
};

// The board index of a table name, compared byte for byte, or -1.
inline int boardIndex(const char* name)
{
    for (int board = 0; board < kBoardCount; board++) {
        if (strcmp(name, kBoards[board].name) == 0)
            return board;
    }
    return -1;
}

// The board a /run/machine.id content names: a table name, else an alias;
// -1 for none.
inline int machineIdBoard(const char* content)
{
    int board = boardIndex(content);
    for (int other = 0; board < 0 && other < kBoardCount; other++) {
        for (const char* alias : kBoards[other].aliases) {
            if (alias != nullptr && strcmp(content, alias) == 0)
                board = other;
        }
    }
    return board;
}

// The board a device-tree model names, or -1.
inline int deviceTreeBoard(const char* model)
{
    for (const BoardModel& m : kDeviceTreeModels) {
        const size_t length = strlen(m.model);
        if (m.prefix ? strncmp(model, m.model, length) == 0 : strcmp(model, m.model) == 0)
            return m.board;
    }
    return -1;
}

// The GPIO number a running kernel gives table number gpio of a board, where
// bases[i] is the base the kernel numbers controller i of the board's
// renumbered set from (-1 where that controller was not found: its lines
// keep the table's numbers). A number outside every controller stays as it
// is.
inline int kernelGPIO(int board, int gpio, const int (&bases)[kMaxControllers])
{
    if (board < 0 || board >= kBoardCount || gpio < 0)
        return gpio;
    const ControllerSet set = renumberedControllers(board);
    for (int i = 0; i < set.count; i++) {
        const GpioController& c = set.controllers[i];
        if (bases[i] >= 0 && gpio >= c.legacyBase && gpio < c.legacyBase + c.lines)
            return gpio - c.legacyBase + bases[i];
    }
    return gpio;
}

}  // namespace gvn
