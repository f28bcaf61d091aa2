#!/bin/sh
# A COMMAND that changes to another user meets the board's files as a real
# system leaves them after the ledscroll package's udev rules (and
# i2c-tools'): export and unexport, and an exported line's controls, for
# group gpio; the spidev device for group spi, the i2c-dev ones for group
# i2c; /run/machine.id and the controllers' attributes for everyone. So a
# user in those groups drives the panel's lines, one in none of them gets
# EACCES, and anyone reads the board's name.
#
# The groups are made for the test alone: vboard runs in a mount namespace
# of the test's where /etc/group is a copy with gpio, spi and i2c in it.
#
#   other_users.sh VBOARD
set -u
vboard=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/needs_fuse.sh"
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "SKIP: other users need root (and setpriv) to change to"
    exit 77
fi
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

grep -v -e '^gpio:' -e '^spi:' -e '^i2c:' /etc/group >"$work/group"
printf 'gpio:x:64101:\nspi:x:64102:\ni2c:x:64103:\n' >>"$work/group"

cat >"$work/session" <<'SESSION'
as() {  # GROUPS COMMAND: as user nobody in GROUPS (none: -)
    if [ "$1" = - ]; then
        set -- --clear-groups "$2"
    else
        set -- --groups="$1" "$2"
    fi
    setpriv --reuid=65534 --regid=65534 "$1" sh -c "$2" 2>&1 | sed 's/^sh: [0-9]*: //'
}
cd /
g=/sys/class/gpio
stat -c '%n %U:%G %a' $g/export $g/unexport /dev/spidev1.1 /dev/i2c-1 /run/machine.id
echo "-- in gpio, spi and i2c"
as 64101,64102,64103 "cat /run/machine.id; echo
echo 8 > $g/export && echo out > $g/gpio8/direction && echo 1 > $g/gpio8/value && cat $g/gpio8/value
echo 1 > $g/gpio8/active_low && cat $g/gpio8/active_low
exec 3<>/dev/spidev1.1 && echo spidev opened
exec 4<>/dev/i2c-1 && echo i2c-1 opened
echo 8 > $g/unexport && echo unexported"
stat -c '%n %U:%G %a' $g/export
echo "-- in gpio alone"
as 64101 "echo 8 > $g/export && echo exported; exec 3<>/dev/spidev1.1"
as 64101 "exec 4<>/dev/i2c-1"
stat -c '%n %U:%G %a' $g/gpio8/direction $g/gpio8/value $g/gpio8/edge $g/gpio8/active_low
echo "-- in none"
as - "cat /run/machine.id; echo
echo 8 > $g/unexport; echo in > $g/gpio8/direction; cat $g/gpio8/direction; exec 3<>/dev/spidev1.1"
SESSION

unshare -m sh -c "mount --make-rprivate / && mount --bind '$work/group' /etc/group &&
    exec '$vboard' --no-view --i2c-device 1:0x48 -- sh '$work/session'" >"$work/out" 2>&1
echo "status $?" >>"$work/out"

cat >"$work/want" <<'WANT'
/sys/class/gpio/export root:gpio 220
/sys/class/gpio/unexport root:gpio 220
/dev/spidev1.1 root:spi 660
/dev/i2c-1 root:i2c 660
/run/machine.id root:root 444
-- in gpio, spi and i2c
Raspberry Pi
1
1
spidev opened
i2c-1 opened
unexported
/sys/class/gpio/export root:gpio 220
-- in gpio alone
exported
cannot create /dev/spidev1.1: Permission denied
cannot create /dev/i2c-1: Permission denied
/sys/class/gpio/gpio8/direction root:gpio 664
/sys/class/gpio/gpio8/value root:gpio 664
/sys/class/gpio/gpio8/edge root:gpio 664
/sys/class/gpio/gpio8/active_low root:gpio 664
-- in none
Raspberry Pi
cannot create /sys/class/gpio/unexport: Permission denied
cannot create /sys/class/gpio/gpio8/direction: Permission denied
out
cannot create /dev/spidev1.1: Permission denied
status 0
WANT
if diff -u "$work/want" "$work/out"; then
    echo "ok   another user in and out of the board's groups"
else
    echo "FAIL another user in and out of the board's groups (above: - wanted, + got)"
    exit 1
fi
