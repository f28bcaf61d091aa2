#!/bin/sh
# One value write, one SPI_IOC_MESSAGE(1) and one edge wake-up through
# vboard's mount and on the in-process board, and the share of a 30 ms
# scroll step that a frame's 24 calls take. RUNS runs of each; each run
# prints medians of 2000 calls and of 100 edges (20 ms apart).
#
#   vboard_bench.sh BUILD-DIR OUT-DIR [RUNS]
set -eu
build=$1 out=$2 runs=${3:-5}
if [ ! -x "$build/bin/bench_vboard_mount" ] || [ ! -c /dev/fuse ]; then
    echo "vboard not built, or no /dev/fuse" >"$out/vboard.tsv"
    exit 0
fi
edges=100 gap=20 first=1000
inputs="7:1@$first"
i=1
while [ "$i" -lt "$edges" ]; do
    inputs="$inputs,$(( (i + 1) % 2 ))@$((first + i * gap))"
    i=$((i + 1))
done
# measure WHERE COMMAND...: one run's row. A run that fails or says anything
# on standard error measured calls that were not made as the scroller makes
# them: it stops the benchmark with its lines.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
measure() {
    where=$1
    shift
    if ! row=$("$@" 2>"$err") || [ -s "$err" ]; then
        echo "vboard_bench: the $where run did not run cleanly; no figures:" >&2
        cat "$err" >&2
        exit 1
    fi
    printf '%s\t%s\n' "$where" "$row" >>"$out/vboard.tsv"
}

printf 'where\twrite_us\tspi_us\twake_us\tframe_us\tshare_pct\n' >"$out/vboard.tsv"
r=0
while [ "$r" -lt "$runs" ]; do
    measure mount "$build/bin/vboard" --no-view --input "$inputs" -- \
        "$build/bin/bench_vboard_mount" "$edges" "$gap" "$first"
    measure in-process "$build/bin/bench_vboard_inprocess" "$edges" "$gap" "$first"
    r=$((r + 1))
done
