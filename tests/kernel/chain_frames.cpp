// Reads a chain's wire from standard input, one event a line: "tx HEX" (the
// bytes of one SPI transfer) or "cs 0|1" (the line wired to LOAD), and
// prints the panel, through the project's MAX7219 chain model, at each
// latch that changes it: a "frame N" line, then the picture. The kernel
// test feeds it the guest's SPI and GPIO trace and ledscroll-sim's trace,
// and compares what it prints.
//
//   kernel_chain_frames MODULES
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <string>

#include "max7219_chain.h"
#include "trace_format.h"

using sim::hexDigit;

int main(int argc, char** argv)
{
    const int modules = argc == 2 ? atoi(argv[1]) : 0;
    if (modules < 1 || modules > 64) {
        fprintf(stderr, "usage: kernel_chain_frames MODULES (1 to 64)\n");
        return 2;
    }
    sim::Max7219Chain chain(modules);
    std::string shown = chain.picture(), line;
    int level = -1, frames = 0, number = 0;
    while (std::getline(std::cin, line)) {
        number++;
        if (line.compare(0, 3, "tx ") == 0) {
            const std::string hex = line.substr(3);
            if (hex.size() % 2) {
                fprintf(stderr, "line %d: odd number of hex digits\n", number);
                return 1;
            }
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
                if (high < 0 || low < 0) {
                    fprintf(stderr, "line %d: not hex\n", number);
                    return 1;
                }
                chain.shiftIn(static_cast<uint8_t>(high << 4 | low));
            }
        } else if (line == "cs 0" || line == "cs 1") {
            const int now = line[3] - '0';
            if (level == 0 && now == 1) {
                chain.latch();
                const std::string picture = chain.picture();
                if (picture != shown) {
                    printf("frame %d\n%s", ++frames, picture.c_str());
                    shown = picture;
                }
            }
            level = now;
        } else if (!line.empty()) {
            fprintf(stderr, "line %d: neither tx nor cs\n", number);
            return 1;
        }
    }
    printf("%d frames, %llu latches\n", frames, static_cast<unsigned long long>(chain.latches()));
    return 0;
}
