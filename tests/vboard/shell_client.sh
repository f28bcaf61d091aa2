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
unexport
bash: line 23: echo: write error: Invalid argument
export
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
echo "$((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
