#!/bin/sh
# Instruction counts of whole ledscroll-sim runs under callgrind, for chains
# of 4 and 8 modules and texts of 4, 16, 64 and 255 characters, 2 passes.
#
#   bench/callgrind.sh BUILD-DIR OUT-DIR
#
# Each case runs twice. The "own" run collects only inside the scroll
# command (ledscrollMain) and stops collecting inside every kernel call
# (kernel*), so its counts are the program's own instructions with the
# virtual board left out. The "all" run collects everything, to show the
# board's share. Writes OUT-DIR/callgrind.tsv and the raw profiles.
set -eu
build=${1:?usage: callgrind.sh BUILD-DIR OUT-DIR}
out=${2:?usage: callgrind.sh BUILD-DIR OUT-DIR}
sim="$build/bin/ledscroll-sim"
[ -x "$sim" ] || { echo "callgrind: $sim not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind: valgrind not installed" >&2; exit 1; }
mkdir -p "$out"

passes=2
# A fixed text of length $1 (no '%', so every pass draws the same).
text() {
    awk -v n="$1" 'BEGIN { s = "The quick brown fox jumps over the lazy dog 0123456789. ";
                           t = ""; while (length(t) < n) t = t s; print substr(t, 1, n) }'
}

# Inclusive instructions of the functions whose names start with $2 in
# profile $1, summed.
inclusive() {
    callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
        awk -v name="$2" '{ f = $0; sub(/^[^:]*:/, "", f) }
                          index(f, name) == 1 { gsub(",", "", $1); sum += $1 }
                          END { print sum + 0 }'
}

# profile own|all OUT ARG...: one ledscroll-sim run under callgrind, its
# profile in OUT. A run that fails, or says anything on standard error, is
# not the scroll to be counted: it stops the benchmark with its lines.
profile() {
    what=$1 profile=$2
    shift 2
    set -- "$sim" --fast --no-view -- "$@"
    [ "$what" = all ] || set -- --toggle-collect='ledscrollMain*' --toggle-collect='kernel*' "$@"
    if ! valgrind --tool=callgrind --callgrind-out-file="$profile" --log-file="$profile.valgrind" "$@" \
        >/dev/null 2>"$profile.err" || [ -s "$profile.err" ]; then
        echo "callgrind: ledscroll-sim did not run cleanly ($modules modules, $length characters);" \
            "no figures:" >&2
        cat "$profile.err" >&2
        exit 1
    fi
}

printf 'modules\tlength\tsteps\town_step\tsend_image\tscroll_bitmap\tdraw_string_pass\town_command\tboard_step\n' >"$out/callgrind.tsv"
for modules in 4 8; do
    for length in 4 16 64 255; do
        t=$(text "$length")
        # Four arguments (with the program name) make the command drive 8 modules.
        if [ "$modules" = 8 ]; then set -- "$t" "$passes" x; else set -- "$t" "$passes"; fi
        own="$out/callgrind-own-$modules-$length.out"
        all="$out/callgrind-all-$modules-$length.out"
        profile own "$own" "$@"
        profile all "$all" "$@"

        steps=$((passes * 8 * length))
        send=$(inclusive "$own" maxSendImage)
        scroll=$(inclusive "$own" maxScrollBitmap)
        draw=$(inclusive "$own" maxDrawString)
        command=$(inclusive "$own" ledscrollMain)
        board=$(inclusive "$all" kernel)
        awk -v m="$modules" -v l="$length" -v s="$steps" -v send="$send" -v scroll="$scroll" \
            -v draw="$draw" -v cmd="$command" -v board="$board" -v p="$passes" 'BEGIN {
                printf "%d\t%d\t%d\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\n", m, l, s,
                       (send + scroll) / s, send / s, scroll / s, draw / p, cmd, board / s }' \
            >>"$out/callgrind.tsv"
    done
done
cat "$out/callgrind.tsv"
