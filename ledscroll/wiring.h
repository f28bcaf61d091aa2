// The wiring a cabinet configures, for boards whose header has no SPI bus 1:
// the spidev device that carries the modules and the header pin that is
// their LOAD. Read once at start; only what is named changes.
//
// Sources, later ones winning: /etc/ledscroll.conf (or the file
// LEDSCROLL_CONFIG names), `key = value` lines with the keys spi-device,
// cs-pin and gpio (auto, sysfs or cdev), `#` starting a comment; then
// LEDSCROLL_SPI_DEVICE, LEDSCROLL_CS_PIN and LEDSCROLL_GPIO in the
// environment. An absent or unreadable
// /etc/ledscroll.conf is the defaults. Run with raised privileges (set-user-ID,
// set-group-ID, file capabilities), the environment is ignored and
// /etc/ledscroll.conf is the only source.
#pragma once

constexpr int kMaxDevicePath = 64;

struct Wiring {
    char spiDevice[kMaxDevicePath];
    int loadPin;
    int gpio;  // GVN_GPIO_AUTO, _SYSFS or _CDEV; -1 when not named
};

// Fills wiring from the defaults and the sources above. False, after a line
// on standard error naming the source (file and line, or variable) and the
// reason, when a line or value is malformed. A file's content is never
// quoted; a variable's value is (it is the caller's own).
bool readWiring(Wiring* wiring);
