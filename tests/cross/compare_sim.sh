#!/bin/sh
# Runs ledscroll-sim built for another architecture (under qemu-user) and the
# native one with the same arguments and checks that standard output,
# standard error, exit status and trace are byte for byte the same, and that
# the status is the one the case expects. The cases reach what differs on
# ARM: unsigned char (bytes 128-255 in the text and the board name), the
# spidev transfer record, every board's pin map, today's board names and
# GPIO numbering, and on 32-bit ARM numbers past what a 32-bit long holds
# (PASSES, --modules).
#
#   compare_sim.sh NATIVE-SIM EMULATOR CROSS-SIM
set -u
native=$1 emulator=$2 cross=$3
if [ ! -x "$native" ]; then
    echo "no native ledscroll-sim at $native (build the native tree first: make build)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0

# run DIR PROGRAM... ARGS: one run's output, error, status and trace in DIR.
run() {
    dir=$1; shift
    mkdir -p "$dir"
    "$@" >"$dir/out" 2>"$dir/err" </dev/null
    echo $? >"$dir/status"
}

# check NAME STATUS ARGS...: one case of the table.
check() {
    name=$1 want=$2; shift 2
    run "$work/$name/native" "$native" --fast --no-view --trace "$work/$name/native/trace" "$@"
    run "$work/$name/cross" "$emulator" "$cross" --fast --no-view --trace "$work/$name/cross/trace" "$@"
    bad=""
    for f in out err status trace; do
        [ -e "$work/$name/native/$f" ] || : >"$work/$name/native/$f"
        [ -e "$work/$name/cross/$f" ] || : >"$work/$name/cross/$f"
        cmp -s "$work/$name/native/$f" "$work/$name/cross/$f" || bad="$bad $f"
    done
    got=$(cat "$work/$name/cross/status")
    [ "$got" = "$want" ] || bad="$bad status=$got(want $want)"
    if [ -z "$bad" ]; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name: differs in$bad"
        for f in out err trace; do
            diff "$work/$name/native/$f" "$work/$name/cross/$f" | head -n 20
        done
    fi
}

utf8=$(printf 'Pok\303\251mon %%d of %%%% \342\202\254')   # é, then a non-Latin sign
high=$(printf 'A\200\237\240\377Z')                        # bytes 128-255, not UTF-8
long=$(printf '%0300d' 0)                                  # over 255 bytes

check hello               0 -- HELLO
check utf8-passes         0 --board "Le potato" -- "$utf8" 2
check high-bytes          0 --board "Tinkerboard" -- "$high" 1
check eight-modules       0 --board "NanoPi M4" -- "WIDE TEXT" 1 x y
check fewer-modules       0 --board "Orange Pi Zero 2" --modules 2 -- "ABCDEFGH" 1
check board-bytes         1 --machine-id 'Le potato\xe9\n' -- X
check no-machine-id       1 --no-machine-id -- X
check no-spi              1 --board "NanoPi Neo" --no-spi -- X
check no-text             2
check text-too-long       2 -- "$long"
# PASSES within 32 bits counts, anything wider is ignored (two passes).
check passes-negative     0 -- X -1
check passes-int32-min    0 -- X -2147483648
check passes-past-int32   0 -- X 2147483648
check passes-past-32-bits 0 -- X 4294967297
check passes-past-64-bits 0 -- X 18446744073709551617
check modules-past-32-bits 2 --modules 4294967297 -- X
# Every board of the table: identification, pin 24's GPIO, set-up and shutdown.
for board in "Banana Pi M2 Zero" "Orange Pi Zero Plus" "Orange Pi Zero Plus 2" \
    "Orange Pi Zero" "Orange Pi Lite" "Orange Pi One" "NanoPi Duo" "NanoPi 2" \
    "Nanopi K2" "NanoPi Air" "NanoPi Neo 2" "Raspberry Pi"; do
    check "board-$(echo "$board" | tr ' ' '-')" 0 --board "$board" -- "$board" 1
done
# Today's systems: boards named by Armbian or the device tree, GPIO
# controllers numbered from other bases, an empty text with many passes.
check pi-todays-kernel    0 --no-machine-id --dt-model "Raspberry Pi 4 Model B Rev 1.4" \
    --gpiochip pinctrl-bcm2711:512:58 -- HI 1
check armbian-zero2       0 --board "Orange Pi Zero 2" --machine-id 'Orange Pi Zero2\n' -- HI 1
check allwinner-moved     0 --board "Banana Pi M2 Zero" --gpiochip 1c20800.pinctrl:512:224 \
    --gpiochip 1f02c00.pinctrl:736:32 -- HI 1
check empty-many-passes   0 -- "" 2147483647
# A configured wiring: another spidev device, LOAD on another pin.
export LEDSCROLL_SPI_DEVICE=/dev/spidev0.0 LEDSCROLL_CS_PIN=22
check configured-wiring   0 --board "NanoPi Neo" --spi-device /dev/spidev0.0 --cs-pin 22 -- HI 1
export LEDSCROLL_CS_PIN=44
check configured-bad-pin  2 -- HI 1
unset LEDSCROLL_SPI_DEVICE LEDSCROLL_CS_PIN

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
