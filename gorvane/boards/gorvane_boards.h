// The board table: plain data with a lookup, shared by the library and by
// anything that models the boards (the virtual board). Header only, so that
// no library object is needed to read it.
//
// Names are as /run/machine.id holds them; pin maps go from header pin
// number to the kernel's GPIO number (-1: no GPIO), entry 0 being the
// on-board button; the infrared receiver's GPIO is 0 where there is none.
#pragma once

#include <stddef.h>
#include <string.h>

#include "gorvane_header_pins.h"

namespace gvn {

constexpr int kMaxPin = 50;  // pins 0–50; 50 is the IR line
constexpr int kIrPin = 50;
constexpr int kBoardCount = 17;

template <int N>
constexpr int entries(const int (&)[N])
{
    return N;
}

// clang-format off
constexpr int ipotatoPins[41] = {
      -1,   -1,   -1,    5,   -1,    4,   -1,  108,  101,   -1,
     102,   -1,    6,    9,   -1,  110,  103,   -1,  104,   97,
      -1,   98,   89,  100,   99,   -1,   90,   85,   86,  106,
      -1,  107,  105,   95,   -1,   96,   91,   94,   92,   -1,
      93,
};

constexpr int iBPIZPins[41] = {
     355,   -1,   -1,   12,   -1,   11,   -1,    6,   13,   -1,
      14,    1,  110,    0,   -1,    3,   15,   -1,   68,   64,
      -1,   65,    2,   66,   67,   -1,   71,   19,   18,    7,
      -1,    8,  354,    9,   -1,   10,  356,   17,   21,   -1,
      20,
};

constexpr int iRPIPins[41] = {
      -1,   -1,   -1,    2,   -1,    3,   -1,    4,   14,   -1,
      15,   17,   18,   27,   -1,   22,   23,   -1,   24,   10,
      -1,    9,   25,   11,    8,   -1,    7,    0,    1,    5,
      -1,    6,   12,   13,   -1,   19,   16,   26,   20,   -1,
      21,
};

constexpr int iOPIZPPins[30] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,    6,  198,   -1,
     199,    1,    7,    0,   -1,    3,   19,   -1,   18,   15,
      -1,   16,    2,   14,   13,   -1,   10,   -1,    5,    4,
};

constexpr int iOPIZP2ins[30] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,    6,    0,   -1,
       1,  352,  107,  353,   -1,    3,   19,   -1,   18,   -1,
      -1,   -1,    2,   14,   13,   -1,  110,   -1,    5,    4,
};

constexpr int iOPIZPins[30] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,    6,  198,   -1,
     199,    1,    7,    0,   -1,    3,   19,   -1,   18,   15,
      -1,   16,    2,   14,   13,   -1,   10,   -1,    5,    4,
};

constexpr int iOPIZ2Pins[35] = {
      -1,   -1,   -1,  229,   -1,  228,   -1,   73,  226,   -1,
     227,   70,   75,   69,   -1,   72,   79,   -1,   78,  231,
      -1,  232,   71,  230,  233,   -1,   74,   65,   -1,  272,
      -1,  262,   -1,  234,   -1,
};

constexpr int iOPI1Pins[44] = {
     355,   -1,   -1,   12,   -1,   11,   -1,    6,   13,   -1,
      14,    1,  110,    0,   -1,    3,   68,   -1,   71,   64,
      -1,   65,    2,   66,   67,   -1,   21,   19,   18,    7,
      -1,    8,  200,    9,   -1,   10,  201,   20,  198,   -1,
     199,    4,    5,   -1,
};

constexpr int iNPDPins[33] = {
     355,    5,   -1,    4,   -1,   -1,   -1,   11,   -1,   12,
     363,   13,  203,   14,   -1,   16,   -1,   15,   -1,  199,
      -1,  198,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,
      -1,   -1,   -1,
};

constexpr int iNP2Pins[41] = {
       0,   -1,   -1,   99,   -1,   98,   -1,   60,  117,   -1,
     113,   61,   58,   62,   -1,   63,   78,   -1,   59,   95,
      -1,   96,   97,   93,   94,   -1,   77,  103,  102,   72,
      -1,   73,   92,   74,   -1,   76,   71,   75,  162,   -1,
     163,
};

constexpr int iNPK2Pins[41] = {
       3,   -1,   -1,  205,   -1,  206,   -1,  211,  102,   -1,
     225,  212,  227,  213,   -1,  214,  226,   -1,  215,  216,
      -1,  218,  217,  220,  219,   -1,  221,  207,  208,  222,
      -1,  127,  223,  155,   -1,  252,   -1,   -1,   -1,   -1,
      -1,
};

constexpr int iNPNPins[41] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,  203,  198,   -1,
     199,    0,    6,    2,   -1,    3,  200,   -1,  201,   64,
      -1,   65,    1,   66,   67,   -1,   -1,   -1,   -1,   -1,
     363,   17,   -1,   -1,   -1,   -1,   -1,   -1,   -1,    4,
       5,
};

constexpr int iNPM4Pins[41] = {
      -1,   -1,   -1,   -1,   -1,   -1,   -1,   32,  145,   -1,
     144,   33,   50,   35,   -1,   36,   54,   -1,   55,   -1,
      -1,   -1,   56,   -1,   -1,   -1,  149,   -1,   -1,   -1,
      -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,
      -1,
};

constexpr int iTinkerPins[41] = {
      -1,   -1,   -1,  252,   -1,  253,   -1,   17,  161,   -1,
     160,  164,  184,  166,   -1,  167,  162,   -1,  163,  257,
      -1,  256,  171,  254,  255,   -1,  251,  233,  234,  165,
      -1,  168,  239,  238,   -1,  185,  223,  224,  187,   -1,
     188,
};

// Parallel tables indexed by board index; the names end with a null entry.
// (Namespace-scope constexpr data has internal linkage: each user holds its
// own copy and no symbol of it leaves an object.)
constexpr const char* szBoardNames[kBoardCount + 1] = {
    "Le potato\n",
    "Banana Pi M2 Zero\n",
    "Raspberry Pi",
    "Orange Pi Zero Plus\n",
    "Orange Pi Zero Plus 2\n",
    "Orange Pi Zero\n",
    "Orange Pi Zero 2\n",
    "Orange Pi Lite\n",
    "Orange Pi One\n",
    "NanoPi Duo\n",
    "NanoPi 2\n",
    "Nanopi K2\n",
    "NanoPi Neo\n",
    "NanoPi Air\n",
    "NanoPi Neo 2\n",
    "NanoPi M4\n",
    "Tinkerboard\n",
    nullptr,
};

constexpr const int* iPinLists[kBoardCount] = {
    ipotatoPins, iBPIZPins, iRPIPins, iOPIZPPins, iOPIZP2ins, iOPIZPins,
    iOPIZ2Pins, iOPI1Pins, iOPI1Pins, iNPDPins, iNP2Pins, iNPK2Pins,
    iNPNPins, iNPNPins, iNPNPins, iNPM4Pins, iTinkerPins,
};

// Entries in each pin map.
constexpr int iPinListSize[kBoardCount] = {
    entries(ipotatoPins), entries(iBPIZPins), entries(iRPIPins),
    entries(iOPIZPPins), entries(iOPIZP2ins), entries(iOPIZPins),
    entries(iOPIZ2Pins), entries(iOPI1Pins), entries(iOPI1Pins),
    entries(iNPDPins), entries(iNP2Pins), entries(iNPK2Pins),
    entries(iNPNPins), entries(iNPNPins), entries(iNPNPins),
    entries(iNPM4Pins), entries(iTinkerPins),
};

constexpr int iPinCount[kBoardCount] = {
    40, 40, 40, 29, 29, 29, 34, 43, 43, 32, 40, 40, 40, 40, 40, 41, 41,
};

constexpr int mostPins()
{
    int most = 0;
    for (int count : iPinCount)
        most = count > most ? count : most;
    return most;
}
static_assert(mostPins() == kLastHeaderPin, "the header pins' range is the table's");

constexpr int iIR_GPIO[kBoardCount] = {
    7, 0, 0, 363, 363, 363, 363, 363, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Names systems write to /run/machine.id today for boards of the table, byte
// for byte (Armbian writes its board name and a newline). A table name
// always wins; these count only where none matches.
struct BoardAlias {
    const char* name;
    int board;
};
constexpr BoardAlias kMachineIdAliases[] = {
    {"Raspberry Pi\n", 2},     // Armbian since 2025
    {"Raspberry Pi 4\n", 2},   // Armbian before 2025
    {"Orange Pi Zero2\n", 6},  // Armbian since 2020
    {"NanoPi K2\n", 11},       // Armbian since April 2019
    {"Nanopi M4\n", 15},       // Armbian 2018-2019
    {"Tinker Board\n", 16},    // Armbian since November 2022
};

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

// The GPIO controllers behind the table's numbers. The table numbers each
// controller's lines from a fixed legacy base: line k of the controller is
// GPIO legacyBase + k. A kernel that numbers the controller from another
// base (found by its label in /sys/class/gpio/gpiochip*/label) moves all of
// its lines by the difference.
struct GpioController {
    const char* label;
    int legacyBase;
    int lines;
};
struct ControllerSet {
    const GpioController* controllers;
    int count;
};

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
    {"gpio0", 0, 24},    {"gpio1", 24, 32},   {"gpio2", 56, 32},   {"gpio3", 88, 32},  {"gpio4", 120, 32},
    {"gpio5", 152, 32},  {"gpio6", 184, 32},  {"gpio7", 216, 32},  {"gpio8", 248, 32},
};

template <int N>
constexpr ControllerSet controllers(const GpioController (&list)[N])
{
    return {list, N};
}

// Per board. Amlogic (Le potato, NanoPi K2) and the S5P4418 (NanoPi 2) have
// none: which bases their table numbers assume is not known, so their
// numbers are used as they are.
constexpr ControllerSet iControllers[kBoardCount] = {
    {nullptr, 0},                          // Le potato
    controllers(kSunxiH3Controllers),      // Banana Pi M2 Zero
    controllers(kBcmControllers),          // Raspberry Pi
    controllers(kSunxiH3Controllers),      // Orange Pi Zero Plus
    controllers(kSunxiH3Controllers),      // Orange Pi Zero Plus 2
    controllers(kSunxiH3Controllers),      // Orange Pi Zero
    controllers(kSunxiH616Controllers),    // Orange Pi Zero 2
    controllers(kSunxiH3Controllers),      // Orange Pi Lite
    controllers(kSunxiH3Controllers),      // Orange Pi One
    controllers(kSunxiH3Controllers),      // NanoPi Duo
    {nullptr, 0},                          // NanoPi 2
    {nullptr, 0},                          // Nanopi K2
    controllers(kSunxiH3Controllers),      // NanoPi Neo
    controllers(kSunxiH3Controllers),      // NanoPi Air
    controllers(kSunxiH3Controllers),      // NanoPi Neo 2
    controllers(kRk3399Controllers),       // NanoPi M4
    controllers(kRk3288Controllers),       // Tinkerboard
};
// clang-format on

// The board index of a table name, compared byte for byte, or -1.
inline int boardIndex(const char* name)
{
    for (int board = 0; szBoardNames[board] != nullptr; board++) {
        if (strcmp(name, szBoardNames[board]) == 0)
            return board;
    }
    return -1;
}

// The board a /run/machine.id content names: a table name, else an alias;
// -1 for none.
inline int machineIdBoard(const char* content)
{
    int board = boardIndex(content);
    for (const BoardAlias& alias : kMachineIdAliases) {
        if (board < 0 && strcmp(content, alias.name) == 0)
            board = alias.board;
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

// The most controllers a board has.
constexpr int kMaxControllers = 9;

constexpr bool controllerSetsFit()
{
    for (const ControllerSet& set : iControllers) {
        if (set.count > kMaxControllers)
            return false;
    }
    return true;
}
static_assert(controllerSetsFit(), "kMaxControllers holds every board's set");

// The GPIO number a running kernel gives table number gpio of a board, where
// bases[i] is the base the kernel numbers controller i of the board's set
// from (-1 where that controller was not found: its lines keep the table's
// numbers). A number outside every controller stays as it is.
inline int kernelGPIO(int board, int gpio, const int (&bases)[kMaxControllers])
{
    if (board < 0 || board >= kBoardCount || gpio < 0)
        return gpio;
    const ControllerSet& set = iControllers[board];
    for (int i = 0; i < set.count; i++) {
        const GpioController& c = set.controllers[i];
        if (bases[i] >= 0 && gpio >= c.legacyBase && gpio < c.legacyBase + c.lines)
            return gpio - c.legacyBase + bases[i];
    }
    return gpio;
}

// The GPIO number of a pin on a board, or -1 when the pin has no GPIO
// (outside the pin map, a -1 entry, or pin 50 without IR line).
constexpr int pinToGPIO(int board, int pin)
{
    if (board < 0 || board >= kBoardCount || pin < 0)
        return -1;
    if (pin == kIrPin)
        return iIR_GPIO[board] != 0 ? iIR_GPIO[board] : -1;
    if (pin >= iPinListSize[board])
        return -1;
    return iPinLists[board][pin];
}

// Controller i of a board's set.
constexpr const GpioController& boardController(int board, int i) { return iControllers[board].controllers[i]; }

// Where a pin's line is: controller index in the board's set and the offset
// within it. False for a pin without a GPIO, or one no controller covers.
constexpr bool boardLine(int board, int pin, int* controller, int* offset)
{
    const int gpio = pinToGPIO(board, pin);
    if (gpio < 0)
        return false;
    const ControllerSet& set = iControllers[board];
    for (int i = 0; i < set.count; i++) {
        const GpioController& c = set.controllers[i];
        if (gpio >= c.legacyBase && gpio < c.legacyBase + c.lines) {
            *controller = i;
            *offset = gpio - c.legacyBase;
            return true;
        }
    }
    return false;
}

}  // namespace gvn
