#!/bin/sh
# Edges across the mount: vboard's --input changes header pin 7 (GPIO 4 on
# the Raspberry Pi) at real times; a program waiting in poll(POLLPRI) on the
# value file wakes for each edge, and so does the library's own watcher.
# The first edge comes 1.5 s after the start, time enough for a watcher to
# be waiting; the test waits on the edges themselves, up to 30 s each.
#
#   edge_watchers.sh VBOARD EDGE-WATCHER
set -u
vboard=$1 watcher=$2
. "$(dirname "$0")/needs_fuse.sh"
inputs=7:1@1500,0@1800,1@2100,0@2400
failed=0

got=$("$vboard" --no-view --input "$inputs" -- /usr/bin/python3 "$(dirname "$0")/poll_watcher.py" 4 4 2>&1)
want=$(printf 'watching\n1 0 1 0')
if [ "$got" = "$want" ]; then
    echo "ok   poll(POLLPRI) on the value file"
else
    failed=$((failed + 1))
    printf 'FAIL poll(POLLPRI) on the value file:\n%s\n' "$got"
fi

got=$("$vboard" --no-view --input "$inputs" -- "$watcher" 7 4 2>&1)
want=$(printf 'watching\nedge 1: 1\nedge 2: 0\nedge 3: 1\nedge 4: 0')
if [ "$got" = "$want" ]; then
    echo "ok   the library's watcher"
else
    failed=$((failed + 1))
    printf "FAIL the library's watcher:\n%s\n" "$got"
fi
echo "$((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
