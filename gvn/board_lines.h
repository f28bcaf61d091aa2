// The board's exported lines as a command found them, so that it leaves
// them so: the library's identification exports the button line, and the
// commands export lines and set edges for their own reads and watches.
// Lines set drives stay as it leaves them (keepLine).
#pragma once

namespace tool {

// Remembers the exported lines (direction, edge) once, before the first
// identification of the board.
void rememberLines();
// A line (a kernel GPIO number) the command leaves as it made it.
void keepLine(int gpio);
// Unexports the lines exported since rememberLines and not kept, and gives
// the remembered ones their edge and direction back. Does nothing before
// rememberLines; may be called again.
void restoreLines();
// Forgets what rememberLines saw, for the next command.
void forgetLines();

}  // namespace tool
