#!/bin/sh
# The tests that run on the real clock (CTest label realclock), ROUNDS times
# in a row while a CPU hog keeps every core busy: they must wait for what
# they mean, never for a span of time, so a loaded machine fails none.
#
#   stress-test.sh BUILD ROUNDS JOBS
#
# Prints each round's counts, then "stress: N of ROUNDS rounds passed" and
# each test that failed with the rounds it failed in. Each round's CTest
# output is kept in BUILD/stress/round-N.log. Exits 1 when a round failed.
set -u
build=$1 rounds=$2 jobs=$3
cores=$(nproc)
logs=$build/stress
rm -rf "$logs"
mkdir -p "$logs"

# One hog per core: stress-ng's CPU workers, or a shell loop each where
# stress-ng is missing.
hogs=""
if command -v stress-ng >/dev/null 2>&1; then
    stress-ng --cpu "$cores" --quiet >"$logs/hog.log" 2>&1 &
    hogs=$!
    echo "stress: stress-ng --cpu $cores"
else
    i=0
    while [ "$i" -lt "$cores" ]; do
        sh -c 'while :; do :; done' &
        hogs="$hogs $!"
        i=$((i + 1))
    done
    echo "stress: $cores busy loops (no stress-ng)"
fi
# stress-ng ends its workers when it is told to end.
stop_hogs() {
    [ -n "$hogs" ] || return 0
    # shellcheck disable=SC2086
    kill $hogs 2>/dev/null
    # shellcheck disable=SC2086
    wait $hogs 2>/dev/null
    hogs=""
}
trap 'stop_hogs' EXIT
trap 'exit 130' INT TERM

passed=0
: >"$logs/failed"
round=1
while [ "$round" -le "$rounds" ]; do
    log=$logs/round-$round.log
    (cd "$build" && ctest -L realclock --output-on-failure --timeout 600 -j "$jobs") >"$log" 2>&1
    status=$?
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
    # "The following tests FAILED:" then "<tab>  12 - name (Failed)" lines.
    failed=$(sed -n '/^The following tests FAILED:/,$p' "$log" |
        sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) ([^)]*)$/\1/p')
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        echo "stress: round $round of $rounds passed: ${summary:-no summary}"
    else
        echo "stress: round $round of $rounds FAILED: ${summary:-no summary (see $log)}"
        printf '%s\n' "$failed" | sed '/^$/d; s/^/stress:     /'
        printf '%s\n' "$failed" | sed '/^$/d' >>"$logs/failed"
    fi
    round=$((round + 1))
done
stop_hogs

echo "stress: $passed of $rounds rounds passed"
if [ -s "$logs/failed" ]; then
    echo "stress: tests that failed (rounds):"
    sort "$logs/failed" | uniq -c | sort -rn | sed 's/^ *\([0-9]*\) \(.*\)$/stress:   \2 (\1)/'
fi
[ "$passed" -eq "$rounds" ]
