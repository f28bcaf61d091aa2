// The board table: names as /run/machine.id holds them, pin maps from header
// pin number to the kernel's GPIO number (-1: no GPIO), pin counts and the
// infrared receiver's GPIO (0: none). Entry 0 of a pin map is the on-board
// button.
#include "gorvane_internal.h"

// Each pin map is indexed by header pin number: entry 0 is the button's GPIO and -1 marks a pin
// with no GPIO, so this map leaves the button unmapped.
static const int ipotatoPins[41] = {
      -1,   -1,   -1,    5,   -1,    4,   -1,  108,  101,   -1,
     102,   -1,    6,    9,   -1,  110,  103,   -1,  104,   97,
      -1,   98,   89,  100,   99,   -1,   90,   85,   86,  106,
      -1,  107,  105,   95,   -1,   96,   91,   94,   92,   -1,
      93,
};

// Maps with 41 entries cover header pins 1–40, and pinToGPIO treats any index past the end of a
// map as -1.
static const int iBPIZPins[41] = {
     355,   -1,   -1,   12,   -1,   11,   -1,    6,   13,   -1,
      14,    1,  110,    0,   -1,    3,   15,   -1,   68,   64,
      -1,   65,    2,   66,   67,   -1,   71,   19,   18,    7,
      -1,    8,  354,    9,   -1,   10,  356,   17,   21,   -1,
      20,
};

static const int iRPIPins[41] = {
      -1,   -1,   -1,    2,   -1,    3,   -1,    4,   14,   -1,
      15,   17,   18,   27,   -1,   22,   23,   -1,   24,   10,
      -1,    9,   25,   11,    8,   -1,    7,    0,    1,    5,
      -1,    6,   12,   13,   -1,   19,   16,   26,   20,   -1,
      21,
};

// Some maps are shorter than others, and pinToGPIO takes each map's own length from iPinListSize,
// so no map needs padding to a common size.
static const int iOPIZPPins[30] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,    6,  198,   -1,
     199,    1,    7,    0,   -1,    3,   19,   -1,   18,   15,
      -1,   16,    2,   14,   13,   -1,   10,   -1,    5,    4,
};

static const int iOPIZP2ins[30] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,    6,    0,   -1,
       1,  352,  107,  353,   -1,    3,   19,   -1,   18,   -1,
      -1,   -1,    2,   14,   13,   -1,  110,   -1,    5,    4,
};

static const int iOPIZPins[30] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,    6,  198,   -1,
     199,    1,    7,    0,   -1,    3,   19,   -1,   18,   15,
      -1,   16,    2,   14,   13,   -1,   10,   -1,    5,    4,
};

static const int iOPIZ2Pins[35] = {
      -1,   -1,   -1,  229,   -1,  228,   -1,   73,  226,   -1,
     227,   70,   75,   69,   -1,   72,   79,   -1,   78,  231,
      -1,  232,   71,  230,  233,   -1,   74,   65,   -1,  272,
      -1,  262,   -1,  234,   -1,
};

static const int iOPI1Pins[44] = {
     355,   -1,   -1,   12,   -1,   11,   -1,    6,   13,   -1,
      14,    1,  110,    0,   -1,    3,   68,   -1,   71,   64,
      -1,   65,    2,   66,   67,   -1,   21,   19,   18,    7,
      -1,    8,  200,    9,   -1,   10,  201,   20,  198,   -1,
     199,    4,    5,   -1,
};

static const int iNPDPins[33] = {
     355,    5,   -1,    4,   -1,   -1,   -1,   11,   -1,   12,
     363,   13,  203,   14,   -1,   16,   -1,   15,   -1,  199,
      -1,  198,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,
      -1,   -1,   -1,
};

static const int iNP2Pins[41] = {
       0,   -1,   -1,   99,   -1,   98,   -1,   60,  117,   -1,
     113,   61,   58,   62,   -1,   63,   78,   -1,   59,   95,
      -1,   96,   97,   93,   94,   -1,   77,  103,  102,   72,
      -1,   73,   92,   74,   -1,   76,   71,   75,  162,   -1,
     163,
};

static const int iNPK2Pins[41] = {
       3,   -1,   -1,  205,   -1,  206,   -1,  211,  102,   -1,
     225,  212,  227,  213,   -1,  214,  226,   -1,  215,  216,
      -1,  218,  217,  220,  219,   -1,  221,  207,  208,  222,
      -1,  127,  223,  155,   -1,  252,   -1,   -1,   -1,   -1,
      -1,
};

static const int iNPNPins[41] = {
      -1,   -1,   -1,   12,   -1,   11,   -1,  203,  198,   -1,
     199,    0,    6,    2,   -1,    3,  200,   -1,  201,   64,
      -1,   65,    1,   66,   67,   -1,   -1,   -1,   -1,   -1,
     363,   17,   -1,   -1,   -1,   -1,   -1,   -1,   -1,    4,
       5,
};

static const int iNPM4Pins[41] = {
      -1,   -1,   -1,   -1,   -1,   -1,   -1,   32,  145,   -1,
     144,   33,   50,   35,   -1,   36,   54,   -1,   55,   -1,
      -1,   -1,   56,   -1,   -1,   -1,  149,   -1,   -1,   -1,
      -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,
      -1,
};

static const int iTinkerPins[41] = {
      -1,   -1,   -1,  252,   -1,  253,   -1,   17,  161,   -1,
     160,  164,  184,  166,   -1,  167,  162,   -1,  163,  257,
      -1,  256,  171,  254,  255,   -1,  251,  233,  234,  165,
      -1,  168,  239,  238,   -1,  185,  223,  224,  187,   -1,
     188,
};

// GvnInitBoard compares each name whole against what /run/machine.id holds, including the trailing
// newline where an entry has one. The null entry ends that search, and a name's position is its
// board index into every table below.
const char* const szBoardNames[kBoardCount + 1] = {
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

// Counts an array's entries by its size in bytes, for example 30 for iOPIZPins; it needs the array
// itself, not a pointer to it.
#define PIN_MAP_SIZE(map) static_cast<int>(sizeof(map) / sizeof(map[0]))

// Ordered like szBoardNames; boards 7 and 8 share one map, as do boards 12, 13 and 14.
const int* const iPinLists[kBoardCount] = {
    ipotatoPins, iBPIZPins, iRPIPins, iOPIZPPins, iOPIZP2ins, iOPIZPins,
    iOPIZ2Pins, iOPI1Pins, iOPI1Pins, iNPDPins, iNP2Pins, iNPK2Pins,
    iNPNPins, iNPNPins, iNPNPins, iNPM4Pins, iTinkerPins,
};

// Holds the lengths of the maps above, in the same order; they bound the index pinToGPIO accepts.
const int iPinListSize[kBoardCount] = {
    PIN_MAP_SIZE(ipotatoPins), PIN_MAP_SIZE(iBPIZPins), PIN_MAP_SIZE(iRPIPins),
    PIN_MAP_SIZE(iOPIZPPins), PIN_MAP_SIZE(iOPIZP2ins), PIN_MAP_SIZE(iOPIZPins),
    PIN_MAP_SIZE(iOPIZ2Pins), PIN_MAP_SIZE(iOPI1Pins), PIN_MAP_SIZE(iOPI1Pins),
    PIN_MAP_SIZE(iNPDPins), PIN_MAP_SIZE(iNP2Pins), PIN_MAP_SIZE(iNPK2Pins),
    PIN_MAP_SIZE(iNPNPins), PIN_MAP_SIZE(iNPNPins), PIN_MAP_SIZE(iNPNPins),
    PIN_MAP_SIZE(iNPM4Pins), PIN_MAP_SIZE(iTinkerPins),
};

// Gives the highest header pin each board offers. GvnWriteGPIO and the input functions refuse pins
// above it, but pinToGPIO itself does not check it.
const int iPinCount[kBoardCount] = {
    40, 40, 40, 29, 29, 29, 34, 43, 43, 32, 40, 40, 40, 40, 40, 41, 41,
};

// A 0 entry means no IR line: pinToGPIO turns it into -1 for pin 50, and GvnHasIR reports 0.
const int iIR_GPIO[kBoardCount] = {
    7, 0, 0, 363, 363, 363, 363, 363, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// The wiringPi `gpio` utility's own numbering of header pins 0–40.
const int iWiringPiPins[41] = {
      -1,   -1,   -1,    8,   -1,    9,   -1,    7,   15,   -1,
      16,    0,    1,    2,   -1,    3,    4,   -1,    5,   12,
      -1,   13,    6,   14,   10,   -1,   11,   30,   31,   21,
      -1,   22,   26,   23,   -1,   24,   27,   25,   28,   -1,
      29,
};

// Looks the pin up with no check against the pin count. For example, board 2, pin 3 gives
// iRPIPins[3], GPIO 2, while pin 50 on board 1 yields -1 because that board's IR entry is 0.
int pinToGPIO(int board, int pin)
{
    if (board < 0 || board >= kBoardCount || pin < 0)
        return -1;
    // Pin 50 is tested before the map bound, because every map is shorter than 51 entries.
    if (pin == kIrPin)
        return iIR_GPIO[board] != 0 ? iIR_GPIO[board] : -1;
    if (pin >= iPinListSize[board])
        return -1;
    return iPinLists[board][pin];
}
