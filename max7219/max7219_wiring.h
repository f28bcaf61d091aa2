// The driver's own: what each controller receives for the configured
// wiring (see max7219.h for the model).
#pragma once

namespace max7219 {

// Whether the wiring is the default one (bitmap bytes go out unchanged).
bool wiringIsDefault();
// Back to the default wiring.
void resetWiring();
// The 8 register bytes (digit 1 first) of each of controllers controllers,
// for the leftmost 8·controllers columns of a bitmap of pitch bytes a row.
void wiredBlocks(const unsigned char* bitmap, int pitch, int controllers, unsigned char blocks[][8]);

}  // namespace max7219
