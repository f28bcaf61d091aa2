#!/bin/sh
# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST, see CMakeLists.txt):
# says why each test that skipped did, in the test's own words, which ctest
# keeps only in its log. A skip is a GoogleTest case's "[  SKIPPED ]" (its
# reason the lines after "FILE:LINE: Skipped"), or a script's line
# beginning "SKIP:" or "skipped:" before its status 77.
#
#   skip_reasons.sh [LOG]
#
# LOG defaults to this run's: while ctest runs its post-test commands it
# writes Testing/Temporary/LastTest.log.tmp, renamed to LastTest.log after
# them. Prints nothing when nothing skipped; always exits 0, so that ctest's
# own status stays the tests'.
log=${1:-Testing/Temporary/LastTest.log.tmp}
[ -n "${1:-}" ] || [ -r "$log" ] || log=Testing/Temporary/LastTest.log
[ -r "$log" ] || exit 0
awk '
    function flush() {
        if (count > 0) {
            if (!header) {
                print "Why tests were skipped:"
                header = 1
            }
            for (i = 1; i <= count; i++)
                print "\t" test ": " reasons[i]
        }
        count = 0
    }
    function note(reason,    i) {
        for (i = 1; i <= count; i++)
            if (reasons[i] == reason)
                return
        reasons[++count] = reason
    }
    # "12/40 Testing: NAME" begins the block of a test.
    /^[0-9]+\/[0-9]+ Testing: / {
        flush()
        test = $0
        sub(/^[0-9]+\/[0-9]+ Testing: /, "", test)
        inOutput = 0
        next
    }
    /^Output:$/ { inOutput = 1; next }
    /^<end of output>$/ { inOutput = 0; next }
    !inOutput { next }
    # GoogleTest: "FILE:LINE: Skipped", the reason, "[  SKIPPED ] CASE (N ms)".
    / Skipped$/ && /:[0-9]+: Skipped$/ { skipping = 1; why = ""; next }
    skipping && /^\[  SKIPPED \] / {
        name = $0
        sub(/^\[  SKIPPED \] /, "", name)
        sub(/ \([0-9]+ ms\)$/, "", name)
        if (why == "")
            why = "(no reason given)"
        note(name == test ? why : name ": " why)
        skipping = 0
        next
    }
    skipping { if ($0 != "") why = why == "" ? $0 : why " " $0; next }
    /^(SKIP|skipped): / { line = $0; sub(/^(SKIP|skipped): /, "", line); note(line) }
    END { flush() }
' "$log"
exit 0
