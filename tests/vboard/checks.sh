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

# started FIFO OUTPUT: waits for the line COMMAND writes to FIFO once it
# runs. vboard is started in the background holding FIFO open for writing
# as its descriptor 9 ("9>FIFO"), so that its end, should it end before
# COMMAND writes, ends the wait too: false then, with vboard's own lines
# (its OUTPUT file) said.
started() {
    if read -r _ <"$1"; then
        return 0
    fi
    echo "vboard ended before COMMAND ran: $(cat "$2")"
    return 1
}

# give FIFO LINE: writes LINE to FIFO for COMMAND to read, without waiting
# on a reader that may never come (the writer is left to block instead, and
# ended by finish).
writers=""
give() {
    (echo "$2" >"$1") >/dev/null 2>&1 &
    writers="$writers $!"
}

# finish: the counts; its status, the script's last, is 0 when none failed.
finish() {
    for writer in $writers; do kill "$writer" 2>/dev/null; done
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
