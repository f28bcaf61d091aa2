# Sourced by the vboard shell tests: a work directory, removed at the end,
# and the checks counted as they pass and fail, each on a line of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0

# result NAME STATUS DETAIL: check NAME passed when STATUS is 0; else DETAIL
# says what was wrong.
result() {
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
        echo "ok   $1"
    else
        failed=$((failed + 1))
        echo "FAIL $1: $3"
    fi
}

# finish: the counts; its status, the script's last, is 0 when none failed.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
