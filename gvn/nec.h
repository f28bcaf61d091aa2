// The NEC infrared protocol, decoded from the intervals the board library's
// IR capture reports. A pure function: no state, no kernel.
//
// A frame is a 9 ms mark, a 4.5 ms space, 32 bits (each a 562.5 µs mark and
// a 562.5 µs space for 0 or a 1,687.5 µs one for 1, least significant bit
// first: address, its complement, command, its complement) and a final
// 562.5 µs mark. A repeat is a 9 ms mark, a 2.25 ms space and the final
// mark. Each interval may be off by up to 25%.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace tool {

struct NecCode {
    enum Kind { kUnknown, kFrame, kRepeat } kind = kUnknown;
    int address = 0;        // 8 bits; 16 for extended NEC
    bool extended = false;  // the address byte and its complement disagreed
    int command = 0;
};

// intervals[0] is the time before the code's first edge (ignored), each
// further entry the time between two edges, in microseconds, as the capture
// delivers them (trailing zeros are unused entries).
NecCode decodeNec(const std::vector<int>& intervals);

// "NEC address=0x04 command=0x08", "NEC address=0x1234 command=0x08",
// "NEC repeat" or "unknown".
std::string describeNec(const NecCode& code);

// The library's capture hands over what it saw in deliveries: one after
// each 3 ms without an edge, or after 51 intervals, so an NEC frame comes
// in pieces (its 9 ms mark and 4.5 ms space are longer than 3 ms). Joined,
// the deliveries are one stream of intervals, each ending at an edge; a
// code begins after an interval of kCodeGap or more and ends where it
// decodes as NEC, where the next code begins, or when it is flushed.
class CodeJoiner {
public:
    static const int kCodeGap = 15000;  // longer than any NEC interval, shorter than between codes

    // One delivery's entries (trailing zeros are unused); the codes it
    // completes, each as decodeNec takes it.
    std::vector<std::vector<int>> add(const int* intervals, size_t count);
    // The code under way (empty for none), ended.
    std::vector<int> flush();
    bool pending() const { return code_.size() > 1; }

private:
    std::vector<int> code_;  // the gap before it, then its intervals
};

}  // namespace tool
