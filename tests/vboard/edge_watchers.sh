#!/bin/sh
# Edges across the mount: vboard's --input changes header pin 7 (GPIO 4 on
# the Raspberry Pi) at real times; a program waiting in poll(POLLPRI) on the
# value file wakes for each edge, and so does the library's own watcher.
#
# The edges come at fixed times, so a watcher that the machine's load keeps
# from being ready before the first one, or from reading a level before the
# next edge, cannot see what it should. Each watcher says when it was ready
# and when it read each level: a wrong result from such a late run is no
# verdict, and the run is made again with the edges later and further apart
# (up to 6 times). A wrong result from a run that was in time fails.
#
#   edge_watchers.sh VBOARD EDGE-WATCHER
set -u
vboard=$1 watcher=$2
. "$(dirname "$0")/needs_fuse.sh"
failed=0
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

# late FIRST STEP: whether the last run's watcher, once ready, was ready
# only after the first edge or read a level only after the next edge came
# (a watcher that never got ready was not late: it failed).
late() {
    awk -v first="$1" -v step="$2" '
        $1 == "ready" { ready = 1; if ($2 >= first) late = 1 }
        $1 == "read" && $2 < 4 { if ($3 >= first + $2 * step) late = 1 }
        END { exit !(ready && late) }' "$timing"
}

# watch NAME WANT COMMAND...: runs COMMAND on vboard under the edges until a
# run gives WANT, or one in time does not.
watch() {
    name=$1 want=$2
    shift 2
    first=1500 step=300
    for attempt in 1 2 3 4 5 6; do
        inputs=7:1@$first,0@$((first + step)),1@$((first + 2 * step)),0@$((first + 3 * step))
        got=$("$vboard" --no-view --input "$inputs" -- "$@" 2>"$timing")
        if [ "$got" = "$want" ]; then
            echo "ok   $name"
            return
        fi
        late "$first" "$step" || break
        echo "note $name: run $attempt was late under load (edges from $first ms, $step ms apart); again, later"
        first=$((first * 2)) step=$((step * 2))
    done
    failed=$((failed + 1))
    printf 'FAIL %s:\n%s\n' "$name" "$got"
    sed 's/^/    /' "$timing"
}

watch "poll(POLLPRI) on the value file" "$(printf 'watching\n1 0 1 0')" \
    /usr/bin/python3 "$(dirname "$0")/poll_watcher.py" 4 4
watch "the library's watcher" "$(printf 'watching\nedge 1: 1\nedge 2: 0\nedge 3: 1\nedge 4: 0')" \
    "$watcher" 7 4
echo "$((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
