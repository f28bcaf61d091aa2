// Board identification with any name, and the pin-taking calls with any
// pin, direction, value and edge, on the virtual board with the virtual
// clock.
//
// Input: the virtual board (1 byte, modulo 17), how to identify (1 byte:
// bit 0 set: GvnInitBoard with the name below, clear: GvnInit with the name
// below as the whole content of /run/machine.id), the name's length
// (2 bytes, little-endian) and its bytes; then operations of 9 bytes each:
// an operation byte and two 32-bit arguments a and b (little-endian).
//
//   0 GvnAddGPIO(a, b)          1 GvnWriteGPIO(a, b)       2 GvnRemoveGPIO(a)
//   3 GvnShutdown()             4 GvnInitBoard(table name a mod 18; 17: null)
//   5 GvnReadGPIO(a)            6 GvnReadButton()          7 GvnWriteGPIOEdge(a, b)
//   8 GvnAddGPIOCallback(a)     9 GvnRemoveGPIOCallback(a)
//  10 GvnAddGPIOIRCallback(a)  11 GvnRemoveGPIOIRCallback(a)
//  12 the board queries        13 input GPIO a driven to b, then b mod 4 s pass
//
// Checks: identification succeeds exactly for a board-table name (or, from
// /run/machine.id, a name systems give a table board today); results
// in their ranges; a refused call makes no kernel call; the only lines are
// the documented ones, in order; at the end, once every watcher is removed,
// they all end within 3 s, and once the lines are released no descriptor
// is open.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "fuzz_support.h"
#include "gorvane.h"
#include "gorvane_boards.h"
#include "virtual_board.h"

namespace {

using gvn::kBoardCount;
using gvn::kMaxPin;

// The table's names by index, null past the last (the machine.id's board).
const char* tableEntry(unsigned index)
{
    return index < static_cast<unsigned>(kBoardCount) ? gvn::boardName(static_cast<int>(index)) : nullptr;
}

const int kMaxOperations = 64;
const int64_t kSecond = 1000000;
const char kUnrecognized[] = "Unrecognized board type, aborting...";

std::atomic<long> edgeCalls{0};
std::atomic<long> codes{0};

void onEdge(int) { edgeCalls++; }
void onCode(int*) { codes++; }

// Whether GvnInitBoard would take name (as a C string) for a board.
bool tableName(const std::string& name)
{
    const std::string first = name.substr(0, 255).c_str();
    for (int board = 0; board < kBoardCount; board++) {
        if (first == gvn::boardName(board))
            return true;
    }
    return false;
}

// Whether GvnInit would identify a board from this /run/machine.id content
// (there is no device-tree model on these boards).
bool machineIdName(const std::string& content)
{
    return gvn::machineIdBoard(content.substr(0, 255).c_str()) >= 0;
}

// Whether text is exactly the lines expected names, in turn: 'U' the
// board-type line, 'E' a read error, 'C' the IR watcher's idle line.
bool lines(const std::string& text, const std::string& expected)
{
    size_t start = 0;
    for (char kind : expected) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false;
        const std::string line = text.substr(start, end - start);
        if ((kind == 'U' && line != kUnrecognized) || (kind == 'C' && line != "Code timeout"))
            return false;
        if (kind == 'E') {
            const std::string prefix = "Error reading from GPIO ";
            const std::string number = test::startsWith(line, prefix) ? line.substr(prefix.size()) : "";
            if (number.empty() || number.find_first_not_of("-0123456789") != std::string::npos)
                return false;
        }
        start = end + 1;
    }
    return start == text.size();
}

// Identifies the board as the input says and runs its operations, then
// removes every watcher and releases every line. Returns the lines standard
// error must show, in the notation of lines().
std::string runOperations(fuzz::Input& input, sim::VirtualBoard& board, const sim::FaultPlan& calls,
                          int boardIndex, bool byName, const std::string& name)
{
    bool identified = byName ? GvnInitBoard(name.c_str()) == 1 : GvnInit() == 1;
    FUZZ_CHECK(identified == (byName ? tableName(name) : machineIdName(name)));
    std::string expected = identified ? "" : "U";

    for (int op = 0; op < kMaxOperations && input.left() > 0; op++) {
        const uint8_t code = input.byte() % 14;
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
        case 3: GvnShutdown(); break;
        case 4: {
            const unsigned index = static_cast<unsigned>(a) % (kBoardCount + 1);
            identified = GvnInitBoard(tableEntry(index)) == 1;
            // Null reads /run/machine.id: the board's own entry, or the name.
            FUZZ_CHECK(identified == (tableEntry(index) != nullptr || byName || machineIdName(name)));
            expected += identified ? "" : "U";
            break;
        }
        case 5:
        case 6: {
            const int result = code == 5 ? GvnReadGPIO(a) : GvnReadButton();
            FUZZ_CHECK(result >= -1 && result <= 1);
            FUZZ_CHECK(identified || result == (code == 5 ? -1 : 0));
            // A refusal is silent and touches nothing; a failed read says so.
            if (result == -1 && calls.calls() != before)
                expected += "E";
            break;
        }
        case 7: {
            const int result = GvnWriteGPIOEdge(a, b);
            FUZZ_CHECK(result == 0 || result == 1);
            FUZZ_CHECK(result == 1 || calls.calls() == before);
            FUZZ_CHECK(result == 0 || (identified && a >= 0 && b >= 0 && b <= 3));
            break;
        }
        case 8:
        case 10: {
            const int result = code == 8 ? GvnAddGPIOCallback(a, onEdge) : GvnAddGPIOIRCallback(a, onCode);
            FUZZ_CHECK(result == 0 || result == 1);
            FUZZ_CHECK(result == 0 || (identified && a >= 0 && a <= kMaxPin));
            board.settle();  // the new watcher has opened its file and waits
            break;
        }
        case 9:
        case 11: {
            const int result = code == 9 ? GvnRemoveGPIOCallback(a) : GvnRemoveGPIOIRCallback(a);
            FUZZ_CHECK(result == 0 || result == 1);
            FUZZ_CHECK(calls.calls() == before);
            break;
        }
        case 12: {
            const char* boardName = GvnGetBoardName();
            FUZZ_CHECK(boardName != nullptr);
            FUZZ_CHECK(identified ? tableName(boardName) : strcmp(boardName, "Unknown") == 0);
            FUZZ_CHECK(GvnPinCount() >= (identified ? 29 : 0) && GvnPinCount() <= (identified ? 43 : 0));
            FUZZ_CHECK(GvnHasIR() == 0 || (identified && GvnHasIR() == 1));
            FUZZ_CHECK(GvnHasButton() == 0 || (identified && GvnHasButton() == 1));
            FUZZ_CHECK(calls.calls() == before);
            break;
        }
        case 13:
            board.setInput(a, b & 1);
            board.advance((static_cast<unsigned>(b) >> 1) % (4 * kSecond));
            break;
        }
    }

    // Watchers are removed on an identified board only, and end at their
    // next wake-up.
    GvnInitBoard(gvn::boardName(boardIndex));
    for (int pin = 0; pin <= kMaxPin; pin++) {
        GvnRemoveGPIOCallback(pin);
        GvnRemoveGPIOIRCallback(pin);
    }
    board.advance(3 * kSecond);
    FUZZ_CHECK(board.liveThreads() == 0);
    GvnInitBoard("");  // releases every cached line, the button's included
    expected += "U";
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int boardIndex = input.byte() % kBoardCount;
    const bool byName = input.byte() & 1;
    const std::string name = input.bytes(input.u16());

    test::resetLibrary();
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    std::string table = gvn::boardName(boardIndex);
    if (!table.empty() && table.back() == '\n')
        table.pop_back();
    builder.board(table);
    if (!byName)
        builder.machineId(name);
    auto board = builder.build();
    FUZZ_CHECK(board != nullptr);
    sim::FaultPlan calls;  // fails nothing, counts the kernel calls

    std::string expected;
    const test::Output printed =
        test::capture([&] { expected = runOperations(input, *board, calls, boardIndex, byName, name); });

    FUZZ_CHECK(board->openDescriptors() == 0);
    FUZZ_CHECK(lines(printed.err, expected));
    // Idle IR watchers say so; nothing else is printed.
    FUZZ_CHECK(
        lines(printed.out, std::string(std::count(printed.out.begin(), printed.out.end(), '\n'), 'C')));
    return 0;
}
