#!/bin/sh
# i2c-tools on vboard's register-file devices: i2cdetect finds them, i2cget
# and i2cset read and write their registers, i2cdump shows them; an address
# where nothing answers fails as on a board.
#
#   i2c_tools.sh VBOARD
set -u
vboard=$1
. "$(dirname "$0")/needs_fuse.sh"
. "$(dirname "$0")/checks.sh"

# expect NAME WANT-FILE COMMAND...: vboard with two devices on bus 1 runs
# COMMAND; its output and status must be WANT-FILE's.
expect() {
    name=$1 want=$2; shift 2
    "$vboard" --no-view --i2c-device 1:0x48:0A0B --i2c-device 1:0x1d:C0FFEE "$@" >"$work/out" 2>&1
    echo "status $?" >>"$work/out"
    if diff -u "$want" "$work/out"; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name (above: - wanted, + got)"
    fi
}

cat >"$work/detect" <<'WANT'
     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f
00:                         -- -- -- -- -- -- -- -- 
10: -- -- -- -- -- -- -- -- -- -- -- -- -- 1d -- -- 
20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- 
30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- 
40: -- -- -- -- -- -- -- -- 48 -- -- -- -- -- -- -- 
50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- 
60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- 
70: -- -- -- -- -- -- -- --                         
status 0
WANT
expect i2cdetect "$work/detect" -- i2cdetect -y 1

printf '0x0b\nstatus 0\n' >"$work/get"
expect i2cget "$work/get" -- i2cget -y 1 0x48 0x01

# An SMBus word is sent low byte first.
printf '0xee\n0xffc0\nstatus 0\n' >"$work/get-more"
expect i2cget-byte-and-word "$work/get-more" -- sh -c 'i2cget -y 1 0x1d 0x02 b && i2cget -y 1 0x1d 0x00 w'

printf '0x5a\n0x1234\nstatus 0\n' >"$work/set"
expect i2cset-then-get "$work/set" -- sh -c \
    'i2cset -y 1 0x48 0x10 0x5a && i2cget -y 1 0x48 0x10 && i2cset -y 1 0x48 0x20 0x1234 w && i2cget -y 1 0x48 0x20 w'

cat >"$work/dump" <<'WANT'
     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef
00: c0 ff ee 00 00 00 00 00 00 00 00 00 00 00 00 00    ?.?.............
10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00    ................
status 0
WANT
expect i2cdump "$work/dump" -- sh -c 'i2cdump -y 1 0x1d b | head -n 3'

# I2C block reads: i2c-tools asks for 32 bytes with the old I2C block call
# (I2C_SMBUS_I2C_BLOCK_BROKEN), for fewer with the new one; i2cdump's "i"
# mode reads its rows 32 bytes at a time.
block() {  # FIRST... then zeros up to COUNT bytes: i2cget's line
    count=$1
    shift
    line="$*"
    n=$#
    while [ "$n" -lt "$count" ]; do
        line="$line 0x00"
        n=$((n + 1))
    done
    echo "$line"
}
{ block 32 0x0a 0x0b; echo "status 0"; } >"$work/block32"
expect i2cget-i2c-block-32 "$work/block32" --trace "$work/trace" -- i2cget -y 1 0x48 0 i
ok=1
grep -qx "ioctl /dev/i2c-1 I2C_SMBUS read i2c-block-broken 0x00 0A0B$(printf '%060d' 0)" "$work/trace" && ok=0
result "the 32-byte read traced as the old I2C block call" $ok "$(grep I2C_SMBUS "$work/trace")"
{ block 31 0x0a 0x0b; echo "status 0"; } >"$work/block31"
expect i2cget-i2c-block-31 "$work/block31" -- i2cget -y 1 0x48 0 i 31
printf '0xff 0xee 0x00\nstatus 0\n' >"$work/block3"
expect i2cget-i2c-block-3 "$work/block3" -- i2cget -y 1 0x1d 1 i 3
expect i2cdump-i2c-block "$work/dump" -- sh -c 'i2cdump -y 1 0x1d i | head -n 3'

printf 'Error: Read failed\nstatus 2\n' >"$work/silent"
expect nothing-answers "$work/silent" -- i2cget -y 1 0x50 0x00

printf 'Error: Could not open file `/dev/i2c-2'"'"' or `/dev/i2c/2'"'"': No such file or directory\nstatus 1\n' >"$work/no-bus"
expect no-such-bus "$work/no-bus" -- i2cget -y 2 0x48 0x00

# i2cdetect -l lists the board's buses from /sys/class/i2c-dev, and no bus
# of the host's.
printf 'i2c-1\ti2c       \tVirtual board I2C adapter       \tI2C adapter\nstatus 0\n' >"$work/list"
expect i2cdetect-list "$work/list" -- i2cdetect -l
printf 'i2c-1\nVirtual board I2C adapter\n89:1\nstatus 0\n' >"$work/sysfs"
expect adapter-in-sysfs "$work/sysfs" -- sh -c \
    'ls /sys/bus/i2c/devices && cat /sys/bus/i2c/devices/i2c-1/name /sys/class/i2c-dev/i2c-1/dev'

finish
