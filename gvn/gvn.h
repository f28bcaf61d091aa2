// gvn: the board library on the command line.
//
//   gvn info | get PIN... | set PIN=VALUE... | watch PIN... | ir
//   gvn i2c detect|get|set|dump ... | spi BUS BYTE...
//
// Header pins are numbered as the library numbers them (0 the button, 50
// the IR receiver). Exit status: 0 done, 1 the board or a device refused, 2
// a usage error (refused before any kernel call where the board is not
// needed to tell).
#pragma once

namespace tool {

// Runs the tool; argv[0] is the program's name, argv[1] the command.
int gvnMain(int argc, char** argv);

// For a program on the virtual board: probe() tells that no input change
// is scheduled any more, so a watch or ir command without --timeout ends
// once that has held for a moment instead of waiting for its count. Null:
// such a command waits for its count (or a signal).
void gvnSetIdleProbe(bool (*probe)());

}  // namespace tool
