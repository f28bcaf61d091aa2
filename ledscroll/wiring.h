// The wiring a cabinet configures: the spidev device that carries the
// modules and their LOAD (a header pin, or the SPI device's own chip
// select), how the modules are wired and mounted, their brightness and the
// scroll's pace. Read once at start; only what is named changes.
//
// Sources, later ones winning: /etc/ledscroll.conf (or the file
// LEDSCROLL_CONFIG names), `key = value` lines, `#` starting a comment; then
// the environment, one variable a key (LEDSCROLL_ and the key in capitals,
// `-` as `_`), in the order of the key table, so that LEDSCROLL_MODULE_TYPE
// comes before the keys it stands for. An absent or unreadable
// /etc/ledscroll.conf is the defaults; a file LEDSCROLL_CONFIG names must
// be readable. Either is read only when it is a regular file of at most
// 64 KiB (anything else is refused unread, never waited on); a UTF-8
// byte-order mark at its start is skipped. Run with raised privileges
// (set-user-ID, set-group-ID, file capabilities), the environment is
// ignored and /etc/ledscroll.conf is the only source.
#pragma once

#include "max7219.h"

constexpr int kMaxDevicePath = 64;

struct Wiring {
    char spiDevice[kMaxDevicePath];
    int loadPin;  // a header pin, or kMaxSpiChipSelect
    MaxWiring modules;
    int intensity;  // 0–15
    int stepMs;     // 1–1000, the pause per column
    int gpio;       // GVN_GPIO_AUTO, _SYSFS or _CDEV; -1 when not named
};

// Fills wiring from the defaults and the sources above. False, after a line
// on standard error naming the source (file and line, or variable) and the
// reason, when a line or value is malformed or the file is refused. A file's content is never
// quoted; a variable's value is (it is the caller's own), its control
// characters, quotes and backslashes escaped and cut after 64 bytes.
bool readWiring(Wiring* wiring);
