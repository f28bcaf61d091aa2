#!/bin/sh
# One real start of marqueeview, headless (a cross-built one under
# qemu-user, or a native one with EMULATOR "env"): it plays
# /home/pi/roms/nes/Mario_(USA).gif (three frames, asking to loop forever)
# with the game's artwork present. Each of the two scene instances logs the
# artwork name at start-up and again when the GIF's last frame switches it to
# the still: four log lines, all naming the game's artwork, and no QML error.
#
# The scene's artwork directory is fixed under /home/pi, so the run gets a
# private mount namespace with a tmpfs over /home: nothing is written to this
# machine's /home.
#
#   viewer_start.sh EMULATOR MARQUEEVIEW
set -eu
if [ -z "${VIEWER_START_PRIVATE:-}" ]; then
    exec unshare --mount --propagation private env VIEWER_START_PRIVATE=1 sh "$0" "$@"
fi
emulator=$1 viewer=$2
mount -t tmpfs marquee-test /home

# bytes HEX...: writes the bytes given in hexadecimal.
bytes() {
    for b in "$@"; do
        # shellcheck disable=SC2059
        printf "\\$(printf %03o "0x$b")"
    done
}

# A 1x1 GIF of three frames (red, green, blue), 20 ms each, looping forever.
frame() {   # frame INDEX-CODE-BYTE
    bytes 21 F9 04 04 02 00 00 00   2C 00 00 00 00 01 00 01 00 00   02 02 "$1" 01 00
}
mkdir -p /home/pi/roms/nes /home/pi/vondrelix/lcdmarquees/console
gif='/home/pi/roms/nes/Mario_(USA).gif'
{
    bytes 47 49 46 38 39 61 01 00 01 00 81 00 00
    bytes FF 00 00  00 FF 00  00 00 FF  00 00 00
    bytes 21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00
    frame 44; frame 4C; frame 54
    bytes 3B
} >"$gif"

# The game's artwork: an 8x8 grey baseline JPEG.
{
    bytes FF D8  FF DB 00 43 00
    i=0; while [ $i -lt 64 ]; do bytes 01; i=$((i + 1)); done
    bytes FF C0 00 0B 08 00 08 00 08 01 01 11 00
    bytes FF C4 00 14 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    bytes FF C4 00 14 10 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    bytes FF DA 00 08 01 01 00 00 3F 00  3F  FF D9
} >/home/pi/vondrelix/lcdmarquees/nes-Mario.jpg

want='qml: /home/pi/vondrelix/lcdmarquees/nes-Mario.jpg'
log=/home/log fifo=/home/fifo
mkfifo "$fifo"
mkdir -m 0700 /home/run
: >"$log"
# The scene runs until it is ended from outside; timeout only guards a hang.
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software XDG_RUNTIME_DIR=/home/run \
    timeout 300 "$emulator" "$viewer" "$gif" >"$fifo" 2>&1 &
pid=$!
seen=0
while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [ "$line" = "$want" ] && seen=$((seen + 1))
    [ "$seen" -eq 4 ] && break
done <"$fifo"
kill "$pid" 2>/dev/null || true
{ wait "$pid"; } 2>/dev/null || true   # quietly: it was ended by a signal

cat "$log"
if [ "$seen" -ne 4 ]; then
    echo "FAIL: $seen of 4 log lines \"$want\" (start-up and switch of two instances)"
    exit 1
fi
if grep -E '^(qrc|file):|rror' "$log" >/dev/null; then
    echo "FAIL: the scene reported an error"
    exit 1
fi
echo "ok: both instances played the GIF once and switched to the still"
