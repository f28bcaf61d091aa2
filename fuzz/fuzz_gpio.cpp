// Board identification with any name, and the pin-taking calls with any
// pin, direction and value, on the virtual board.
//
// Input: the virtual board (1 byte, modulo 17), how to identify (1 byte:
// bit 0 set: GvnInitBoard with the name below, clear: GvnInit with the name
// below as the whole content of /run/machine.id), the name's length
// (2 bytes, little-endian) and its bytes; then operations of 9 bytes each:
// an operation byte and two 32-bit arguments (little-endian).
//
//   0 GvnAddGPIO(a, b)      1 GvnWriteGPIO(a, b)    2 GvnRemoveGPIO(a)
//   3 GvnShutdown()         4 GvnInitBoard(table name a mod 18; 17: null)
//
// Checks: identification succeeds exactly for a board-table name and only a
// failed one prints (its line); a refused call makes no kernel call; after
// GvnShutdown no descriptor is open.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fault_plan.h"
#include "fuzz_support.h"
#include "gorvane_internal.h"

namespace {

const int kMaxOperations = 64;

// Whether GvnInitBoard would take name (as a C string) for a board.
bool tableName(const std::string& name)
{
    const std::string first = name.substr(0, 255).c_str();
    for (int board = 0; szBoardNames[board] != nullptr; board++) {
        if (first == szBoardNames[board])
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int boardIndex = input.byte() % kBoardCount;
    const bool byName = input.byte() & 1;
    const std::string name = input.bytes(input.u16());

    fuzz::resetLibrary();
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    std::string table = szBoardNames[boardIndex];
    if (!table.empty() && table.back() == '\n')
        table.pop_back();
    builder.board(table);
    if (!byName)
        builder.machineId(name);
    auto board = builder.build();
    FUZZ_CHECK(board != nullptr);
    sim::FaultPlan calls;  // fails nothing, counts the kernel calls

    fuzz::Captured captured;
    captured.start();
    bool identified = byName ? GvnInitBoard(name.c_str()) == 1 : GvnInit() == 1;
    FUZZ_CHECK(identified == tableName(name));
    int refusals = identified ? 0 : 1;

    for (int op = 0; op < kMaxOperations && input.left() > 0; op++) {
        const uint8_t code = input.byte() % 5;
        const int a = input.i32();
        const int b = input.i32();
        const long before = calls.calls();
        switch (code) {
        case 0: {
            const int result = GvnAddGPIO(a, b);
            FUZZ_CHECK(result == 0 || result == 1);
            FUZZ_CHECK(result == 1 || calls.calls() == before);
            FUZZ_CHECK(identified || result == 0);
            break;
        }
        case 1: {
            const int result = GvnWriteGPIO(a, b);
            FUZZ_CHECK(result == 0 || result == 1);
            FUZZ_CHECK(result == 1 || calls.calls() == before);
            FUZZ_CHECK(result == 0 || (identified && a >= 1));
            break;
        }
        case 2:
            GvnRemoveGPIO(a);
            FUZZ_CHECK(identified || calls.calls() == before);
            break;
        case 3:
            GvnShutdown();
            FUZZ_CHECK(board->openDescriptors() == 0);
            break;
        case 4: {
            const unsigned index = static_cast<unsigned>(a) % (kBoardCount + 1);
            identified = GvnInitBoard(szBoardNames[index]) == 1;
            // Null reads /run/machine.id: the board's own entry, or the name.
            FUZZ_CHECK(identified == (szBoardNames[index] != nullptr || byName || tableName(name)));
            refusals += identified ? 0 : 1;
            break;
        }
        }
    }
    GvnShutdown();
    captured.stop();

    FUZZ_CHECK(board->openDescriptors() == 0);
    std::string lines;
    for (int i = 0; i < refusals; i++)
        lines += "Unrecognized board type, aborting...\n";
    FUZZ_CHECK(captured.err == lines);
    FUZZ_CHECK(captured.out.empty());
    return 0;
}
