#!/bin/sh
# A shell on vboard meets sysfs GPIO as on a board: echo and cat on export,
# direction, value, edge and unexport, and the kernel's errors as the shell
# reports them (bash names the error of a failed write; dash says only
# "I/O error").
#
#   shell_client.sh VBOARD
set -u
vboard=$1
. "$(dirname "$0")/needs_fuse.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Raspberry Pi's GPIO 8 (header pin 24) and 4 (pin 7); 99 is no line.
"$vboard" --no-view -- bash -c '
g=/sys/class/gpio
cd /
echo 8 > $g/export
cat $g/gpio8/direction
echo 8 > $g/export
echo 99 > $g/export
cat $g/gpio8/value
echo sideways > $g/gpio8/direction
echo out > $g/gpio8/direction
echo 1 > $g/gpio8/value
cat $g/gpio8/value
echo high > $g/gpio8/direction
cat $g/gpio8/direction $g/gpio8/value
echo in > $g/gpio8/direction
echo both > $g/gpio8/edge
cat $g/gpio8/edge
echo diagonal > $g/gpio8/edge
cat $g/gpio4/value
cat $g/export
ls $g
echo 8 > $g/unexport
echo 8 > $g/unexport
ls $g
cat $g/gpio8/direction
' >"$work/out" 2>&1
echo "status $?" >>"$work/out"

cat >"$work/want" <<'WANT'
in
bash: line 6: echo: write error: Device or resource busy
bash: line 7: echo: write error: Invalid argument
0
bash: line 9: echo: write error: Invalid argument
1
out
1
both
bash: line 18: echo: write error: Invalid argument
cat: /sys/class/gpio/gpio4/value: No such file or directory
cat: /sys/class/gpio/export: Permission denied
export
gpio8
gpiochip0
unexport
bash: line 23: echo: write error: Invalid argument
export
gpiochip0
unexport
cat: /sys/class/gpio/gpio8/direction: No such file or directory
status 1
WANT
failed=0
if diff -u "$work/want" "$work/out"; then
    echo "ok   bash on sysfs GPIO"
else
    failed=1
    echo "FAIL bash on sysfs GPIO (above: - wanted, + got)"
fi

# dash, the shell system() and sh scripts run: the direction after export.
got=$("$vboard" --no-view -- sh -c 'echo 8 > /sys/class/gpio/export; cat /sys/class/gpio/gpio8/direction')
if [ "$got" = "in" ]; then
    echo "ok   sh: export, then direction"
else
    failed=1
    echo "FAIL sh: export, then direction printed \"$got\", not \"in\""
fi
# The tree as the kernel lays it out: the class directory's links into the
# controller's device directory, a line's attributes beside its controls,
# active_low inverting value, and sysfs's refusals to make or remove files.
"$vboard" --no-view -- bash -c '
g=/sys/class/gpio
cd /
echo 8 > $g/export
readlink $g/gpio8 $g/gpiochip0 $g/gpio8/device $g/gpio8/subsystem
readlink -f $g/gpio8/value
ls $g/gpio8 $g/gpio8/power $g/gpiochip0 $g/gpio8/device $g/gpio8/device/gpio
cat $g/gpiochip0/label $g/gpiochip0/base $g/gpiochip0/ngpio $g/gpio8/subsystem/gpiochip0/device/gpio/gpiochip0/ngpio
cat $g/gpio8/active_low
echo high > $g/gpio8/direction
echo 1 > $g/gpio8/active_low
cat $g/gpio8/active_low $g/gpio8/value
echo 1 > $g/gpio8/value
cat $g/gpio8/value
echo 8 > $g/unexport
echo 8 > $g/export
cat $g/gpio8/active_low $g/gpio8/value
cat $g/gpio8/power/runtime_status $g/gpio8/power/control $g/gpio8/uevent
echo add > $g/gpio8/uevent
echo x > $g/gpio8/inverted
touch $g/gpio8/new
mkdir $g/new
rm $g/export
rmdir $g/gpio8
rmdir $g/gpio8/power
mv $g/gpio8/value $g/gpio8/level
ln -s value $g/gpio8/level
echo status $?
' >"$work/tree" 2>&1

cat >"$work/tree-want" <<'WANT'
../../devices/platform/soc/pinctrl-bcm2835/gpiochip0/gpio/gpio8
../../devices/platform/soc/pinctrl-bcm2835/gpio/gpiochip0
../../../gpiochip0
../../../../../../../class/gpio
/sys/devices/platform/soc/pinctrl-bcm2835/gpiochip0/gpio/gpio8/value
/sys/class/gpio/gpio8:
active_low
device
direction
edge
power
subsystem
uevent
value

/sys/class/gpio/gpio8/device:
gpio

/sys/class/gpio/gpio8/device/gpio:
gpio8

/sys/class/gpio/gpio8/power:
control
runtime_active_time
runtime_status
runtime_suspended_time

/sys/class/gpio/gpiochip0:
base
device
label
ngpio
power
subsystem
uevent
pinctrl-bcm2835
0
54
54
0
1
0
1
0
0
unsupported
auto
bash: line 20: /sys/class/gpio/gpio8/inverted: Permission denied
touch: cannot touch '/sys/class/gpio/gpio8/new': Permission denied
mkdir: cannot create directory '/sys/class/gpio/new': Operation not permitted
rm: cannot remove '/sys/class/gpio/export': Operation not permitted
rmdir: failed to remove '/sys/class/gpio/gpio8': Not a directory
rmdir: failed to remove '/sys/class/gpio/gpio8/power': Operation not permitted
mv: cannot move '/sys/class/gpio/gpio8/value' to '/sys/class/gpio/gpio8/level': Operation not permitted
ln: failed to create symbolic link '/sys/class/gpio/gpio8/level': Operation not permitted
status 1
WANT
# coreutils quote names with the locale's quotes.
LC_ALL=C.UTF-8 sed "s/[‘’]/'/g" "$work/tree" >"$work/tree-plain"
if diff -u "$work/tree-want" "$work/tree-plain"; then
    echo "ok   the sysfs GPIO tree and its refusals"
else
    failed=$((failed + 1))
    echo "FAIL the sysfs GPIO tree and its refusals (above: - wanted, + got)"
fi

echo "$((3 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
