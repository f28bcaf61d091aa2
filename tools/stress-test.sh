#!/bin/sh
# The tests that run programs on the real clock (CTest label realclock) of
# each build TREE, ROUNDS times in a row while a CPU hog keeps every core
# busy: they must wait for what they mean, never for a span of time, so a
# loaded machine fails none. After "--", DIST and its architectures: each
# round also runs the program checks of the packages there
# (tests/package/check-debs.sh --programs) for each architecture whose
# packages of this version DIST holds.
#
#   stress-test.sh ROUNDS JOBS TREE... [-- DIST ARCH...]
#
# Prints each round's counts for each tree and the packages with the tests
# that failed, then "stress: N of ROUNDS rounds passed" and each test that
# failed with the number of rounds it failed in. Each round's output is
# kept in FIRST-TREE/stress/round-N-TREE.log (round-N-packages.log). Exits
# 1 when a round failed.
set -u
usage() { echo "usage: stress-test.sh ROUNDS JOBS TREE... [-- DIST ARCH...]" >&2; exit 2; }
[ $# -ge 3 ] || usage
rounds=$1 jobs=$2
shift 2
trees=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    trees="$trees $1"
    shift
done
[ -n "$trees" ] || usage
dist="" archs=""
if [ $# -gt 0 ]; then
    shift
    [ $# -gt 0 ] || usage
    dist=$1
    shift
    archs=$*
fi
src=$(cd "$(dirname "$0")/.." && pwd)
first=${trees# }
first=${first%% *}
logs=$first/stress
rm -rf "$logs"
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

# The architectures whose packages are there: make package makes them (not
# done here, so they are what it last made).
package_archs=""
if [ -n "$dist" ]; then
    version=$(cd "$src" && dpkg-parsechangelog -SVersion)
    for arch in $archs; do
        deb=$dist/ledscroll_${version}_$arch.deb
        [ -f "$deb" ] && package_archs="$package_archs $arch"
    done
    if [ -n "$package_archs" ]; then
        first=${package_archs# }
        made=$(date -r "$dist/ledscroll_${version}_${first%% *}.deb" '+%F %R')
        echo "stress: also the program runs of the packages in $dist/ (${package_archs# }), made $made" \
            "(make package first for the code as it is)"
    else
        echo "stress: no packages of version $version in $dist/ (make package): their program runs left out"
    fi
fi

# One hog per core: stress-ng's CPU workers, or a shell loop each where
# stress-ng is missing.
cores=$(nproc)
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

# Each round's failures, one "PART: NAME" line each.
: >"$logs/failed"
# note PART SUMMARY FAILED: one part's line of the round, its failures
# listed below it and kept.
note() {
    echo "stress:   $1: ${2:-no summary (see its log)}"
    printf '%s\n' "$3" | sed '/^$/d' | sed "s/^/$1: /" >"$logs/part-failed"
    sed 's/^/stress:     /' "$logs/part-failed"
    cat "$logs/part-failed" >>"$logs/failed"
}

passed=0
round=1
while [ "$round" -le "$rounds" ]; do
    echo "stress: round $round of $rounds"
    good=1
    for tree in $trees; do
        name=$(basename "$tree")
        log=$logs/round-$round-$name.log
        (cd "$tree" && ctest -L realclock --output-on-failure --timeout 600 -j "$jobs") >"$log" 2>&1 || good=""
        summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
        # "The following tests FAILED:" then "<tab>  12 - name (Failed)" lines.
        failed=$(sed -n '/^The following tests FAILED:/,$p' "$log" |
            sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) ([^)]*)$/\1/p')
        note "$name" "$summary" "$failed"
    done
    if [ -n "$package_archs" ]; then
        log=$logs/round-$round-packages.log
        # shellcheck disable=SC2086
        sh "$src/tests/package/check-debs.sh" --programs "$dist" "$logs" $package_archs \
            >"$log" 2>&1 || good=""
        note packages "$(grep '^packages: ' "$log" | tail -n 1 | sed 's/^packages: //')" \
            "$(sed -n 's/^FAIL //p' "$log")"
    fi
    if [ -n "$good" ]; then
        passed=$((passed + 1))
        echo "stress: round $round of $rounds passed"
    else
        echo "stress: round $round of $rounds FAILED"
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
