#!/bin/sh
# The shipped ledscroll on vboard against ledscroll-sim with the same
# options, for a table of boards and arguments: the same standard output,
# standard error, status, and trace call for call (but for the calls that
# never reach a file, below), and a panel that shows the same.
#
#   compare_ledscroll.sh VBOARD LEDSCROLL LEDSCROLL-SIM
set -u
vboard=$1 ledscroll=$2 sim=$3
. "$(dirname "$0")/needs_fuse.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0

# check NAME STATUS OPTIONS... -- ARGS...
check() {
    name=$1 want=$2; shift 2
    d=$work/$name
    mkdir -p "$d/sim" "$d/vboard"
    "$sim" --fast --no-view --trace "$d/sim/trace" "$@" >"$d/sim/out" 2>"$d/sim/err" </dev/null
    echo $? >"$d/sim/status"
    # The same options for vboard; after "--", ledscroll and its arguments.
    count=$# seen=""
    while [ "$count" -gt 0 ]; do
        a=$1
        shift
        if [ "$a" = "--" ] && [ -z "$seen" ]; then
            set -- "$@" -- "$ledscroll"
            seen=1
        else
            set -- "$@" "$a"
        fi
        count=$((count - 1))
    done
    "$vboard" --no-view --trace "$d/vboard/trace" "$@" >"$d/vboard/out" 2>"$d/vboard/err" </dev/null
    echo $? >"$d/vboard/status"
    # What never reaches a file: the sleeps, opens of paths that are not
    # there (the kernel's lookup answers them) and calls on the descriptor
    # such an open did not give.
    grep -v -e '^usleep ' -e '^open .* -> ENOENT$' -e ' fd=-1 ' "$d/sim/trace" >"$d/sim/calls"
    cp "$d/vboard/trace" "$d/vboard/calls"
    bad=""
    for f in out err status calls; do
        cmp -s "$d/sim/$f" "$d/vboard/$f" || bad="$bad $f"
    done
    got=$(cat "$d/vboard/status")
    [ "$got" = "$want" ] || bad="$bad status=$got(want $want)"
    [ "$want" != 0 ] || [ -s "$d/vboard/calls" ] || bad="$bad empty-trace"
    if [ -z "$bad" ]; then
        passed=$((passed + 1))
        echo "ok   $name ($(wc -l <"$d/vboard/calls") calls)"
    else
        failed=$((failed + 1))
        echo "FAIL $name: differs in$bad"
        for f in out err calls; do
            diff "$d/sim/$f" "$d/vboard/$f" | head -n 20
        done
    fi
}

check le-potato        0 --board "Le potato" -- HI 1
check raspberry-pi     0 -- "%d" 1
check eight-modules    0 --board "NanoPi M4" --modules 8 -- AB 1 x y
check large-font       0 --board "Tinkerboard" -- A 1 x y z
check armbian-zero2    0 --board "Orange Pi Zero 2" --machine-id 'Orange Pi Zero2\n' -- I 1
check allwinner-moved  0 --board "Banana Pi M2 Zero" --gpiochip 1c20800.pinctrl:512:224 \
    --gpiochip 1f02c00.pinctrl:736:32 -- I 1
check unknown-board    1 --machine-id 'Commodore 64\n' -- X
check no-machine-id    1 --no-machine-id -- X
check no-spi           1 --board "NanoPi Neo" --no-spi -- X
check no-text          2 --

# Configured for the SPI device's own chip select, and for modules turned a
# quarter: still the same calls, and no GPIO line touched at all.
export LEDSCROLL_CS_PIN=spi LEDSCROLL_MODULE_ROTATION=90
check spi-chip-select  0 --cs-pin spi -- HI 1
unset LEDSCROLL_CS_PIN LEDSCROLL_MODULE_ROTATION
if grep -q gpio "$work/spi-chip-select/vboard/calls" ||
    [ "$(grep -c '^spi ' "$work/spi-chip-select/vboard/calls")" -ne $((6 + 16 * 8 + 1)) ]; then
    failed=$((failed + 1))
    echo "FAIL spi-chip-select: GPIO calls, or not 8 transfers a frame"
fi

# The panel: every picture ledscroll-sim draws between frames is drawn by
# vboard too, in the same order (vboard draws each change as it comes).
"$sim" --fast --view --board "Le potato" -- HI 1 >"$work/sim-view" 2>/dev/null </dev/null
"$vboard" --view --board "Le potato" -- "$ledscroll" HI 1 >"$work/vboard-view" 2>/dev/null </dev/null
if python3 "$(dirname "$0")/panel_frames.py" subsequence "$work/sim-view" "$work/vboard-view"; then
    passed=$((passed + 1))
    echo "ok   panel"
else
    failed=$((failed + 1))
    echo "FAIL panel: vboard's pictures do not hold ledscroll-sim's in order"
fi

# The panel as a GIF: the same pictures, frame for frame, as ledscroll-sim's
# (only the delays differ: real time against virtual).
"$sim" --fast --no-view --board "Le potato" --gif "$work/sim.gif" -- HI 1 >/dev/null 2>&1 </dev/null
"$vboard" --no-view --board "Le potato" --gif "$work/vboard.gif" -- "$ledscroll" HI 1 >/dev/null 2>&1 </dev/null
sim_frames=$(identify -format '%#\n' "$work/sim.gif" 2>&1)
vboard_frames=$(identify -format '%#\n' "$work/vboard.gif" 2>&1)
if [ "$(printf '%s\n' "$sim_frames" | wc -l)" -gt 1 ] && [ "$sim_frames" = "$vboard_frames" ]; then
    passed=$((passed + 1))
    echo "ok   gif ($(printf '%s\n' "$vboard_frames" | wc -l) frames)"
else
    failed=$((failed + 1))
    echo "FAIL gif: vboard's frames are not ledscroll-sim's"
    printf 'ledscroll-sim:\n%s\nvboard:\n%s\n' "$sim_frames" "$vboard_frames" | head -n 40
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
