#!/bin/sh
# vboard's faults and its clean-up: the file server ending under COMMAND
# gives COMMAND errors (ENOTCONN), not a hang; COMMAND's status (and 128+N
# after signal N, one sent to vboard included) is vboard's; what COMMAND
# leaves running is ended; the host's mount table is as before; and where
# vboard cannot run it says why.
#
#   faults.sh VBOARD
set -u
vboard=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/needs_fuse.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0

result() {  # NAME OK-CONDITION-STATUS DETAIL
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
        echo "ok   $1"
    else
        failed=$((failed + 1))
        echo "FAIL $1: $3"
    fi
}
gone() { ! kill -0 "$1" 2>/dev/null; }

mounts_before=$(cat /proc/self/mountinfo | wc -l)

# The server killed under COMMAND: COMMAND's calls fail with ENOTCONN.
"$vboard" --no-view -- sh -c '
    for pid in $(cat /proc/$PPID/task/$PPID/children); do
        [ "$pid" = $$ ] || server=$pid
    done
    echo "$server"
    cat /run/machine.id
    kill -KILL "$server"
    # Until it has ended (vboard reaps it): a call still in its queue when
    # it dies is aborted instead (ECONNABORTED).
    while kill -0 "$server" 2>/dev/null; do :; done
    cat /run/machine.id
    echo 8 > /sys/class/gpio/export
    exit 3
' >"$work/out" 2>"$work/err"
status=$?
server=$(head -n 1 "$work/out")
ok=1
[ "$status" -eq 3 ] && [ "$(sed -n 2p "$work/out")" = "Raspberry Pi" ] &&
    [ "$(grep -c 'Transport endpoint is not connected' "$work/err")" -eq 2 ] &&
    grep -q 'the board.s file server ended while sh ran' "$work/err" && gone "$server" && ok=0
result "server killed under COMMAND" $ok "status $status, server $server, stderr: $(cat "$work/err")"

# What COMMAND leaves running ends with it.
"$vboard" --no-view -- sh -c 'sleep 300 & echo $!' >"$work/out" 2>&1
status=$?
left=$(cat "$work/out")
ok=1
[ "$status" -eq 0 ] && [ -n "$left" ] && gone "$left" && ok=0
result "a background process of COMMAND is ended" $ok "status $status, pid $left"

# Statuses: COMMAND's own, a signal's, a missing program's.
for case in "7:sh -c 'exit 7'" "143:sh -c 'kill -TERM \$\$'" "127:no-such-program-here"; do
    want=${case%%:*} command=${case#*:}
    eval "\"\$vboard\" --no-view -- $command" >/dev/null 2>&1
    status=$?
    [ "$status" -eq "$want" ]
    result "status of $command" $? "got $status, want $want"
done

# SIGTERM to vboard reaches COMMAND, whose end by it is vboard's status.
mkfifo "$work/started"
"$vboard" --no-view -- sh -c "echo up > $work/started; exec sleep 300" >/dev/null 2>&1 &
vpid=$!
read -r _ <"$work/started"
kill -TERM "$vpid"
wait "$vpid"
status=$?
[ "$status" -eq 143 ]
result "SIGTERM passed on to COMMAND" $? "status $status"

# Another user than root: a user namespace of its own, that user its root.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    (cd / && setpriv --reuid=65534 --regid=65534 --clear-groups "$vboard" --no-view -- \
        sh -c 'echo 8 > /sys/class/gpio/export && cat /run/machine.id /sys/class/gpio/gpio8/direction') \
        >"$work/out" 2>&1
    status=$?
    ok=1
    [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$(printf 'Raspberry Piin')" ] && ok=0
    if [ "$status" -eq 125 ] && grep -q 'no user namespace' "$work/out"; then
        echo "skip another user: this machine has no unprivileged user namespaces"
    else
        result "another user, in a user namespace" $ok "status $status: $(cat "$work/out")"
    fi
fi

# Where it cannot run: no /dev/fuse (hidden in a namespace of the test's).
unshare -m sh -c "mount --make-rprivate / && mount -t tmpfs none /dev && exec \"$vboard\" -- true" \
    >"$work/out" 2>&1
status=$?
ok=1
[ "$status" -eq 125 ] && grep -q 'no usable /dev/fuse' "$work/out" && ok=0
result "no /dev/fuse" $ok "status $status: $(cat "$work/out")"

"$vboard" --no-view >"$work/out" 2>&1
status=$?
ok=1
[ "$status" -eq 2 ] && grep -q 'no COMMAND' "$work/out" && ok=0
result "no COMMAND" $ok "status $status: $(cat "$work/out")"

# vboard killed outright (SIGKILL): its server and COMMAND end with it.
ended() {  # gone, or a zombie left for whoever reaps it
    [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ] || [ ! -e "/proc/$1" ]
}
rm -f "$work/started"
mkfifo "$work/started"
"$vboard" --no-view -- sh -c "echo \$\$ > $work/started; exec sleep 300" >/dev/null 2>&1 &
vpid=$!
read -r command <"$work/started"
server=""
for pid in $(cat "/proc/$vpid/task/$vpid/children"); do
    [ "$pid" = "$command" ] || server=$pid
done
kill -KILL "$vpid"
wait "$vpid" 2>/dev/null
while ! ended "$server" || ! ended "$command"; do :; done
[ -n "$server" ]
result "vboard killed: its server and COMMAND end" $? "server pid not found"

# The host's mount table is untouched by all of the above.
mounts_after=$(cat /proc/self/mountinfo | wc -l)
ok=1
[ "$mounts_before" -eq "$mounts_after" ] && ! grep -q 'vboard' /proc/self/mountinfo && ok=0
result "host mounts untouched" $ok "$mounts_before mounts before, $mounts_after after"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
