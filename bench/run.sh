#!/bin/sh
# Runs every benchmark of a bench build and writes the figures.
#
#   bench/run.sh BUILD-DIR OUT-DIR
#
# OUT-DIR gets scroller.csv (Google Benchmark, aggregates of REPETITIONS
# runs), callgrind.tsv, viewer.tsv and figures.md, the tables that
# bench/README.md quotes. Times are CPU time medians: the machine is shared,
# and CPU time leaves out the time other processes hold the core.
set -eu
build=${1:?usage: run.sh BUILD-DIR OUT-DIR}
out=${2:?usage: run.sh BUILD-DIR OUT-DIR}
here=$(dirname "$0")
repetitions=${REPETITIONS:-9}
mkdir -p "$out"

# FIGURES_ONLY=1 writes figures.md again from the results already there.
# Otherwise a part that cannot run ends the script before any table is
# written, the last run's figures gone.
if [ -z "${FIGURES_ONLY:-}" ]; then
    rm -f "$out/figures.md"
    echo "== scroller benchmarks ($repetitions repetitions)"
    "$build/bin/bench_scroller" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.2 --benchmark_format=csv >"$out/scroller.csv"

    echo "== callgrind"
    sh "$here/callgrind.sh" "$build" "$out" >/dev/null

    echo "== viewer"
    sh "$here/viewer_bench.sh" "$build" "$out" "${VIEWER_RUNS:-5}" >/dev/null

    echo "== vboard"
    sh "$here/vboard_bench.sh" "$build" "$out" "${VBOARD_RUNS:-5}"

    echo "== ledscroll beside luma.led_matrix on vboard"
    sh "$here/peer_bench.sh" "$build" "$out" "${PEER_RUNS:-5}"
fi

# --- figures.md ---------------------------------------------------------
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
{
    echo "# Benchmark figures"
    echo
    echo "Machine: $(nproc) cores, $cpu. Build: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")," \
         "$(${CXX:-c++} --version | head -n 1). Taken $(date -u +%Y-%m-%d)."
    echo
    # Medians of CPU time, by benchmark name.
    awk -F, 'NR > 1 && $1 ~ /_median"$/ { name = $1; gsub(/"|_median/, "", name); print name, $4 }' \
        "$out/scroller.csv" >"$out/medians.txt"

    echo "## One scroll step (maxSendImage + maxScrollBitmap), kernel boundary bound to the sink"
    echo
    echo "The step holds the sink's answers to the frame's 24 calls (BM_SinkFrame, $(awk '$1 == "BM_SinkFrame" { printf "%.0f", $2 }' "$out/medians.txt") ns); the share of the wire time counts the whole step."
    echo
    echo "| N | L | step, ns | of which maxSendImage, ns | of which maxScrollBitmap, ns | step less the sink's answers, ns | wire time, µs | step / wire | ≤ 1 % |"
    echo "|---|---|---|---|---|---|---|---|---|"
    awk '{ t[$1] = $2 }
         END { split("4 16 64 255", ls, " ")
               for (n = 4; n <= 8; n += 4) for (i = 1; i <= 4; i++) { l = ls[i]
                   step = t["BM_ScrollStep/" n "/" l]; wire = 8 * 2 * n * 8 / 2.0   # µs: 8 transfers of 2N bytes at 2 MHz
                   printf "| %d | %d | %.0f | %.0f | %.0f | %.0f | %.0f | %.3f %% | %s |\n", n, l, step,
                          t["BM_SendImage/" n "/" l], t["BM_ScrollBitmap/" l], step - t["BM_SinkFrame"], wire,
                          100 * step / 1000 / wire, step / 1000 <= wire / 100 ? "met" : "MISSED" } }' "$out/medians.txt"
    echo
    echo "Cost against L, least-squares line a + b·L through the four medians, and its largest deviation:"
    echo
    awk '{ t[$1] = $2 }
         END { split("4 16 64 255", ls, " ")
               for (n = 4; n <= 8; n += 4) {
                   sx = sy = sxx = sxy = 0
                   for (i = 1; i <= 4; i++) { x = ls[i]; y = t["BM_ScrollStep/" n "/" x]; sx += x; sy += y; sxx += x * x; sxy += x * y }
                   b = (4 * sxy - sx * sy) / (4 * sxx - sx * sx); a = (sy - b * sx) / 4; worst = 0
                   for (i = 1; i <= 4; i++) { x = ls[i]; y = t["BM_ScrollStep/" n "/" x]; d = (y - a - b * x) / y; if (d < 0) d = -d; if (d > worst) worst = d }
                   printf "- N = %d: %.1f ns + %.2f ns · L, largest deviation %.0f %%\n", n, a, b, 100 * worst } }' "$out/medians.txt"
    echo
    echo "## maxDrawString (once per pass), and one GvnWriteGPIO on a cached line"
    echo
    echo "| L | small font, ns | large font, ns | large font spread over the pass's 8·L steps, ns/step |"
    echo "|---|---|---|---|"
    awk '{ t[$1] = $2 }
         END { split("4 16 64 255", ls, " ")
               for (i = 1; i <= 4; i++) { l = ls[i]
                   printf "| %d | %.0f | %.0f | %.2f |\n", l, t["BM_DrawString/" l "/1"], t["BM_DrawString/" l "/0"], t["BM_DrawString/" l "/0"] / (8 * l) }
               printf "\nGvnWriteGPIO on a cached line: %.1f ns.\n", t["BM_WriteGPIO"] }' "$out/medians.txt"
    echo
    echo "## Instructions (callgrind, ledscroll-sim --fast --no-view, 2 passes)"
    echo
    echo "Program's own instructions, the virtual board left out (collection off inside every kernel call)."
    echo
    echo "| N | L | steps | own per step | maxSendImage | maxScrollBitmap | maxDrawString per pass | whole command, own | virtual board per step |"
    echo "|---|---|---|---|---|---|---|---|---|"
    awk -F '\t' 'NR > 1 { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }' "$out/callgrind.tsv"
    echo
    echo "Own instructions per step against L, least-squares line a + b·L, and its largest deviation:"
    echo
    awk -F '\t' 'NR > 1 { n = $1; k[n]++; x[n, k[n]] = $2; y[n, k[n]] = $4 }
         END { for (n = 4; n <= 8; n += 4) {
                   m = k[n]; sx = sy = sxx = sxy = 0
                   for (i = 1; i <= m; i++) { sx += x[n, i]; sy += y[n, i]; sxx += x[n, i] * x[n, i]; sxy += x[n, i] * y[n, i] }
                   b = (m * sxy - sx * sy) / (m * sxx - sx * sx); a = (sy - b * sx) / m; worst = 0
                   for (i = 1; i <= m; i++) { d = (y[n, i] - a - b * x[n, i]) / y[n, i]; if (d < 0) d = -d; if (d > worst) worst = d }
                   printf "- N = %d: %.0f + %.2f · L instructions, largest deviation %.1f %%\n", n, a, b, 100 * worst } }' \
        "$out/callgrind.tsv"
    echo
    echo "## Viewer: two windows, software renderer, Xvfb"
    echo
    if grep -q "viewer not built" "$out/viewer.tsv"; then
        echo "viewer not built"
    else
        echo "| program | GIF | runs | start to first frame, ms | peak RSS, MB | < 100 MB |"
        echo "|---|---|---|---|---|---|"
        awk -F '\t' 'NR > 1 { printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $5 < 100 ? "yes" : "no" }' \
            "$out/viewer-median.tsv"
    fi
    echo
    echo "## vboard: one call through the mount against the in-process board (medians of the runs' medians)"
    echo
    if grep -q "not built" "$out/vboard.tsv"; then
        cat "$out/vboard.tsv"
    else
        echo "| where | value write, µs | SPI_IOC_MESSAGE(1), µs | edge wake-up, µs | frame (8 + 16 calls), µs | of a 30 ms step |"
        echo "|---|---|---|---|---|---|"
        for where in mount in-process; do
            awk -F '\t' -v w="$where" '$1 == w { for (c = 2; c <= 6; c++) v[c, ++n[c]] = $c }
                END { printf "| %s |", w
                      for (c = 2; c <= 6; c++) { m = n[c]
                          for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[c, j] < v[c, i]) { t = v[c, i]; v[c, i] = v[c, j]; v[c, j] = t }
                          printf " %s%s |", v[c, int((m + 1) / 2)], c == 6 ? " %" : "" }
                      printf "\n" }' "$out/vboard.tsv"
        done
    fi
    echo
    echo "## ledscroll beside luma.led_matrix, on vboard (medians of the runs)"
    echo
    if ! grep -q '^client' "$out/peer.tsv"; then
        cat "$out/peer.tsv"
    else
        echo "| client | CPU per frame, µs | of which user, µs | kernel calls per frame | frames | calls in all | luma's CPU / this | luma's calls / this |"
        echo "|---|---|---|---|---|---|---|---|"
        awk -F '\t' 'function median(c, k,   m, i, j, t) { m = n[c]
                          for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[c, k, j] < v[c, k, i]) { t = v[c, k, i]; v[c, k, i] = v[c, k, j]; v[c, k, j] = t }
                          return v[c, k, int((m + 1) / 2)] }
            NR > 1 { if (!seen[$1]++) order[++clients] = $1; n[$1]++; for (k = 2; k <= 6; k++) v[$1, k, n[$1]] = $k }
            END { luma = "luma.led_matrix, SPI chip select"
                  if (n[luma]) { lc = median(luma, 2); lk = median(luma, 6) }
                  for (i = 1; i <= clients; i++) { c = order[i]
                      cpu = median(c, 2); user = median(c, 3); per = median(c, 6)
                      printf "| %s | %.1f | %.1f | %d | %d | %d | %.2f | %.2f |\n", c, cpu, user, per, median(c, 4),
                             median(c, 5), cpu ? lc / cpu : 0, per ? lk / per : 0 } }' "$out/peer.tsv"
    fi
} >"$out/figures.md"
cat "$out/figures.md"
