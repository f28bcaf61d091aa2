#!/bin/sh
# The viewer's start-up and memory: time from start to the first GIF frame
# on screen, and peak RSS, with its two windows, the software renderer, in
# a private Xvfb server; for a small GIF and a long one (120 frames of
# 800x600), with frame caching off (the viewer as built) and on
# (marqueeview-cached, the same scene keeping every decoded frame).
#
#   bench/viewer_bench.sh BUILD-DIR OUT-DIR [RUNS]
#
# Writes OUT-DIR/viewer.tsv (one line per run) and prints the medians.
# Without build/bin/marqueeview it says "viewer not built" and succeeds.
set -eu
build=${1:?usage: viewer_bench.sh BUILD-DIR OUT-DIR [RUNS]}
out=${2:?usage: viewer_bench.sh BUILD-DIR OUT-DIR [RUNS]}
runs=${3:-5}
bin="$build/bin"
mkdir -p "$out"
out=$(cd "$out" && pwd)  # the viewer is given absolute paths

if [ ! -x "$bin/marqueeview" ]; then
    echo "viewer not built" | tee "$out/viewer.tsv"
    exit 0
fi
for tool in make_gif viewer_probe; do
    [ -x "$bin/$tool" ] || { echo "viewer_bench: $bin/$tool not built" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "viewer_bench: xvfb-run not installed" >&2; exit 1; }

# The GIFs sit in a system directory, as a frontend's do; the artwork
# directory is not there, so after the GIF both windows go black.
gifs="$out/gifs/arcade"
mkdir -p "$gifs"
"$bin/make_gif" "$gifs/small.gif" 160 80 10 10
"$bin/make_gif" "$gifs/long.gif" 800 600 120 4

variants="marqueeview"
[ -x "$bin/marqueeview-cached" ] && variants="$variants marqueeview-cached"

printf 'program\tgif\trun\tfirst_frame_ms\tpeak_rss_kb\tplayed\n' >"$out/viewer.tsv"
for program in $variants; do
    for gif in small long; do
        run=1
        while [ "$run" -le "$runs" ]; do
            # A run whose probe fails, or that never showed a frame, measured
            # no viewer: it stops the benchmark with the probe's and the
            # viewer's lines.
            if ! line=$(QT_QUICK_BACKEND=software QT_QPA_PLATFORM=xcb \
                xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
                "$bin/viewer_probe" 20000 -- "$bin/$program" "$gifs/$gif.gif" 2>"$out/viewer-run.err") ||
                ! echo "$line" | grep -q 'first_frame_ms=[0-9]'; then
                echo "viewer_bench: $program $gif.gif, run $run: no frame measured; no figures:" >&2
                cat "$out/viewer-run.err" >&2
                exit 1
            fi
            line=$(echo "$line" | tail -n 1)
            first=$(echo "$line" | sed -n 's/.*first_frame_ms=\([^ ]*\).*/\1/p')
            peak=$(echo "$line" | sed -n 's/.*peak_rss_kb=\([^ ]*\).*/\1/p')
            played=$(echo "$line" | sed -n 's/.*played=\([^ ]*\).*/\1/p')
            printf '%s\t%s\t%d\t%s\t%s\t%s\n' "$program" "$gif" "$run" "${first:--1}" "${peak:--1}" "${played:-0}" \
                >>"$out/viewer.tsv"
            run=$((run + 1))
        done
    done
done

# Medians per program and GIF.
awk -F '\t' 'NR > 1 { key = $1 "\t" $2; n[key]++; f[key, n[key]] = $4; p[key, n[key]] = $5; order[key] = NR }
    function median(a, key, count,    i, j, t, v) {
        for (i = 1; i <= count; i++) v[i] = a[key, i]
        for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
        return count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
    }
    END { for (key in n) printf "%s\t%d\t%.0f\t%.1f\n", key, n[key], median(f, key, n[key]), median(p, key, n[key]) / 1024 }' \
    "$out/viewer.tsv" | sort >"$out/viewer-median.body"
{ printf 'program\tgif\truns\tfirst_frame_ms\tpeak_rss_mb\n'; cat "$out/viewer-median.body"; } >"$out/viewer-median.tsv"
rm -f "$out/viewer-median.body"
cat "$out/viewer-median.tsv"
