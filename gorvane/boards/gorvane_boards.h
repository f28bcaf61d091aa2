// The board table: plain data with a lookup, shared by the library and by
// anything that models the boards (the virtual board). Header only, so that
// no library object is needed to read it.
//
// Names are as /run/machine.id holds them; pin maps go from header pin
// number to the kernel's GPIO number (-1: no GPIO), entry 0 being the
// on-board button; the infrared receiver's GPIO is 0 where there is none.
#pragma once

#include <string.h>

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

constexpr int iIR_GPIO[kBoardCount] = {
    7, 0, 0, 363, 363, 363, 363, 363, 0, 0, 0, 0, 0, 0, 0, 0, 0,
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

}  // namespace gvn
