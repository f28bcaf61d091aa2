#!/bin/sh
# vboard's own options as a user meets them: what --help lists, the spidev
# paths --spi-device may name (no other device of the host), and --gif with
# the chain latched on the SPI device's own chip select or never latched.
#
#   options_and_gif.sh VBOARD
set -u
vboard=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/checks.sh"

# --fast is refused, so the list of options leaves it out and the notes say so.
"$vboard" --help >"$work/help" 2>&1
status=$?
ok=1
[ "$status" -eq 0 ] && ! grep -q '^  *--fast ' "$work/help" && grep -q -- '--fast is refused' "$work/help" &&
    grep -q '^ *--trace FILE' "$work/help" && ok=0
result "--help lists no --fast" $ok "status $status: $(cat "$work/help")"
# --version: the project's version.
version=$(sed -n 's/^project(marquee VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
"$vboard" --version >"$work/out" 2>&1
status=$?
ok=1
[ "$status" -eq 0 ] && [ -n "$version" ] && [ "$(cat "$work/out")" = "vboard $version" ] && ok=0
result "--version" $ok "status $status: $(cat "$work/out") (want vboard $version)"
"$vboard" --fast -- true >"$work/out" 2>&1
status=$?
ok=1
[ "$status" -eq 2 ] && grep -q -- '--fast: COMMAND runs on the real clock' "$work/out" && ok=0
result "--fast refused" $ok "status $status: $(cat "$work/out")"

# The character device's options are ledscroll-sim's and gvn-sim's: refused
# with the reason, and --gpio not taken for --gpiochip.
for option in "--gpio cdev" --no-sysfs-gpio; do
    # shellcheck disable=SC2086
    "$vboard" $option -- true >"$work/out" 2>&1
    status=$?
    ok=1
    [ "$status" -eq 2 ] && grep -q -- "^vboard: ${option%% *}: vboard serves sysfs GPIO alone" "$work/out" && ok=0
    result "$option refused" $ok "status $status: $(cat "$work/out")"
done

# Devices of the host, and names that are no spidev's, refused before anything runs.
for path in /dev/fuse /dev/null /dev/zero /dev/tty /dev/i2c-1 /dev/spidev0 /dev/spidev0.0.0 /dev/spi/0 \
    /dev/../tmp/x; do
    "$vboard" --spi-device "$path" -- true >"$work/out" 2>&1
    status=$?
    ok=1
    [ "$status" -eq 2 ] && grep -q -- '--spi-device needs a spidev PATH, /dev/spidevBUS.CS' "$work/out" && ok=0
    result "--spi-device $path refused" $ok "status $status: $(cat "$work/out")"
done

. "$(dirname "$0")/needs_fuse.sh"

# A spidev name other than the default carries the chain.
"$vboard" --no-view --spi-device /dev/spidev0.0 -- sh -c 'test -c /dev/spidev0.0 || test -e /dev/spidev0.0' \
    >"$work/out" 2>&1
status=$?
result "--spi-device /dev/spidev0.0 served" "$status" "status $status: $(cat "$work/out")"

# The modules latched by the SPI device's chip select (as luma wires them):
# every row of every chip written, so the GIF has the picture.
cat >"$work/rows.py" <<'PY'
import spidev
s = spidev.SpiDev()
s.open(1, 1)
s.writebytes([0x0C, 0x01] * 4)
for row in range(1, 9):
    s.writebytes([row, 0x81] * 4)
PY
"$vboard" --no-view --cs-pin spi --gif "$work/cs.gif" -- /usr/bin/python3 "$work/rows.py" >"$work/out" 2>&1
status=$?
ok=1
[ "$status" -eq 0 ] && [ -s "$work/cs.gif" ] && [ "$(head -c 6 "$work/cs.gif")" = "GIF89a" ] && ok=0
result "--cs-pin spi --gif writes the panel" $ok "status $status: $(cat "$work/out")"

# The chain's LOAD on the line the board's record names, wherever the
# kernel numbers its controller: the NanoPi 2's pin 24 is gpioc's line 30,
# GPIO 94 by the table's own numbers and 606 with gpioc registered from 576.
cat >"$work/load.py" <<'PY'
import os, sys
gpio = sys.argv[1]
def put(path, text):
    fd = os.open(path, os.O_WRONLY)
    os.write(fd, text.encode())
    os.close(fd)
put("/sys/class/gpio/export", gpio)
put(f"/sys/class/gpio/gpio{gpio}/direction", "low")
spi = os.open("/dev/spidev1.1", os.O_RDWR)
for row in range(1, 9):
    os.write(spi, bytes([row, 0x18] * 4))
    put(f"/sys/class/gpio/gpio{gpio}/value", "1")
    put(f"/sys/class/gpio/gpio{gpio}/value", "0")
PY
for kernel in "94" "606 --gpiochip gpioc:576:32"; do
    gpio=${kernel%% *}
    rm -f "$work/load.gif"
    # shellcheck disable=SC2086
    "$vboard" --no-view --board "NanoPi 2" $(echo "$kernel" | cut -s -d' ' -f2-) --gif "$work/load.gif" \
        -- /usr/bin/python3 "$work/load.py" "$gpio" >"$work/out" 2>&1
    status=$?
    ok=1
    [ "$status" -eq 0 ] && [ "$(head -c 6 "$work/load.gif" 2>/dev/null)" = "GIF89a" ] && ok=0
    result "NanoPi 2's LOAD latches on GPIO $gpio" $ok "status $status: $(cat "$work/out")"
done

# Nothing latched: COMMAND's run keeps its status, and vboard says why there is no file.
for command in true "sh -c 'exit 4'"; do
    want=0
    [ "$command" = true ] || want=4
    rm -f "$work/none.gif"
    eval "\"\$vboard\" --no-view --gif \"\$work/none.gif\" -- $command" >"$work/out" 2>&1
    status=$?
    ok=1
    [ "$status" -eq "$want" ] && [ ! -e "$work/none.gif" ] &&
        grep -q "nothing was latched on the panel: $work/none.gif not written" "$work/out" && ok=0
    result "--gif with nothing latched, $command" $ok "status $status (want $want): $(cat "$work/out")"
done

finish
