#!/bin/sh
# The shipped ledscroll beside luma.led_matrix's max7219 (the library most
# users would pick instead), both on vboard drawing the same scroll: 4
# modules, TEXT scrolled PASSES times, a 30 ms pause a step. ledscroll runs
# with LOAD on a GPIO line (its default) and on the SPI device's own chip
# select (cs-pin = spi); luma always latches by the chip select.
#
#   peer_bench.sh BUILD-DIR OUT-DIR [RUNS]
#
# OUT-DIR/peer.tsv: per run the client's CPU time per frame in µs (user +
# system of its own process, vboard's server left out: ledscroll's whole
# run over the frames it sent, luma's scroll loop over its steps, its
# imports and set-up left out) and the user part of it alone (the
# program's own work: the system part is mostly the calls' FUSE round
# trips), the frames in vboard's trace of the run
# (transfers carrying row register 1), all the calls in it, and the calls
# from one frame to the next (the median gap between those transfers).
set -eu
build=$1 out=$2 runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
words=HELLO passes=3
python=/usr/bin/python3
if [ ! -x "$build/bin/vboard" ] || [ ! -c /dev/fuse ] || [ ! -x "$build/bin/ledscroll" ]; then
    echo "vboard or ledscroll not built, or no /dev/fuse" >"$out/peer.tsv"
    exit 0
fi
if ! "$python" -c "import luma.led_matrix" 2>/dev/null; then
    echo "no python3-luma.led-matrix" >"$out/peer.tsv"
    exit 0
fi
tab=$(printf '\t')
trace=$(mktemp) err=$(mktemp)
trap 'rm -f "$trace" "$err"' EXIT

# frames, calls, calls per frame of a trace.
calls() {
    awk '/^(spi .* tx=01|write .* "\\x01)/ { frames++; if (last) gap[++n] = NR - last; last = NR }
         END { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (gap[j] < gap[i]) { t = gap[i]; gap[i] = gap[j]; gap[j] = t }
               printf "%d\t%d\t%d", frames, NR, n ? gap[int((n + 1) / 2)] : 0 }' "$trace"
}

# CPU µs per frame from seconds and frames.
per() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.1f", n ? 1e6 * s / n : 0 }'; }

# One run of a client on vboard: NAME, then vboard's options and COMMAND,
# whose last line is its CPU seconds (all, user) and, for luma, its steps
# (else the frames of the trace). A run that fails, or says anything on
# standard error, drew something else than the scroll: it stops the
# benchmark with its lines.
client() {
    name=$1
    shift
    if ! output=$("$build/bin/vboard" --no-view --trace "$trace" "$@" 2>"$err") || [ -s "$err" ]; then
        echo "peer_bench: $name did not run cleanly; no figures:" >&2
        cat "$err" >&2
        exit 1
    fi
    counts=$(calls)
    set -- $(echo "$output" | tail -n 1)
    frames=${3:-${counts%%"$tab"*}}
    printf '%s\t%s\t%s\t%s\n' "$name" "$(per "$1" "$frames")" "$(per "$2" "$frames")" "$counts" >>"$out/peer.tsv"
}

printf 'client\tcpu_us_per_frame\tuser_us_per_frame\tframes\tcalls\tcalls_per_frame\n' >"$out/peer.tsv"
r=0
while [ "$r" -lt "$runs" ]; do
    client "ledscroll, GPIO line" -- "$python" "$here/child_cpu.py" "$build/bin/ledscroll" "$words" "$passes"
    client "ledscroll, SPI chip select" --cs-pin spi -- env LEDSCROLL_CS_PIN=spi "$python" \
        "$here/child_cpu.py" "$build/bin/ledscroll" "$words" "$passes"
    client "luma.led_matrix, SPI chip select" --cs-pin spi -- "$python" "$here/luma_scroll.py" "$words" "$passes"
    r=$((r + 1))
done
