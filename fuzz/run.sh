#!/bin/sh
# run.sh fresh|keep TARGET CORPUS [libFuzzer options]
#
# Runs a fuzz target over its seed corpus (seeds/NAME/ beside this script,
# for the target fuzz_NAME) and the inputs it found before (kept in CORPUS,
# emptied first with "fresh"; the seeds are only read), and prints how many
# inputs it ran. An input that fails (a sanitizer report, a failed check, a
# leak, a hang) is kept in CORPUS-crashes/, the log in CORPUS.log.
set -eu
mode=$1 target=$2 corpus=$3
shift 3
name=$(basename "$target")
seeds=$(dirname "$0")/seeds/${name#fuzz_}
if [ ! -d "$seeds" ]; then
    echo "$name: no seeds in $seeds" >&2
    exit 1
fi
[ "$mode" = fresh ] && rm -rf "$corpus"
mkdir -p "$corpus" "$corpus-crashes"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# An input that runs for more than 30 s counts as a hang.
if ! "$target" -timeout=30 "$@" -artifact_prefix="$corpus-crashes/" "$corpus" "$seeds" >"$corpus.log" 2>&1; then
    tail -n 60 "$corpus.log"
    echo "$name: FAILED; the input is in $corpus-crashes/, the log in $corpus.log"
    exit 1
fi
done=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 executions in \2 s/p' "$corpus.log")
echo "$name: ${done:-no run count in $corpus.log}"
