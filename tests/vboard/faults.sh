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
. "$(dirname "$0")/checks.sh"
gone() { ! kill -0 "$1" 2>/dev/null; }

# The places vboard mounts on in its namespace; none of its mounts may reach
# the host's table (its own, each of the machine's: other mounts may come
# and go meanwhile).
vboard_mounts() {
    awk '{ for (i = 7; $i != "-"; i++); fstype = $(i + 1); source = $(i + 2) }
         fstype == "fuse.vboard" || source == "vboard" ||
         $5 ~ "^/(dev|run|proc|sys/class|sys/bus|sys/devices/platform)$" || $5 ~ "^/run/[.]vboard" {
             print $1, $5, fstype, source }' /proc/self/mountinfo | sort
}
vboard_mounts >"$work/mounts-before"

# vboard's processes as the host sees them: its children (the file server,
# and the first process of COMMAND's PID namespace, whose NSpid has two
# numbers), and COMMAND, that process's child.
children() { cat "/proc/$1/task/$1/children" 2>/dev/null; }
in_namespace() { [ "$(grep -c '^NSpid:.*[0-9][[:space:]][0-9]' "/proc/$1/status" 2>/dev/null)" -eq 1 ]; }
server_of() {
    for pid in $(children "$1"); do
        in_namespace "$pid" || echo "$pid"
    done
}
first_of() {
    for pid in $(children "$1"); do
        in_namespace "$pid" && echo "$pid"
    done
}

# The server killed under COMMAND: COMMAND's calls fail with ENOTCONN.
rm -f "$work/up" "$work/go"
mkfifo "$work/up" "$work/go"
"$vboard" --no-view -- sh -c "
    cat /run/machine.id
    echo up > $work/up
    read -r _ < $work/go
    cat /run/machine.id
    echo 8 > /sys/class/gpio/export
    exit 3
" >"$work/out" 2>"$work/err" 9>"$work/up" &
vpid=$!
if ! started "$work/up" "$work/err"; then
    wait "$vpid"
    result "vboard runs COMMAND" 1 "status $?"
    finish
    exit
fi
server=$(server_of "$vpid")
kill -KILL "$server"
# Until it has ended (vboard reaps it): a call still in its queue when it
# dies is aborted instead (ECONNABORTED).
while kill -0 "$server" 2>/dev/null; do :; done
give "$work/go" go
wait "$vpid"
status=$?
ok=1
[ "$status" -eq 3 ] && [ "$(sed -n 1p "$work/out")" = "Raspberry Pi" ] &&
    [ "$(grep -c 'Transport endpoint is not connected' "$work/err")" -eq 2 ] &&
    grep -q 'the board.s file server ended while sh ran' "$work/err" && gone "$server" && ok=0
result "server killed under COMMAND" $ok "status $status, server $server, stderr: $(cat "$work/err")"

# COMMAND's PID namespace: it is the namespace's second process (its parent
# the first), and /proc shows the namespace's processes alone.
"$vboard" --no-view -- sh -c 'echo $$ $PPID; set -- /proc/[0-9]*; echo "$@"' >"$work/out" 2>&1
status=$?
ok=1
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$(printf '2 1\n/proc/1 /proc/2')" ] && ok=0
result "COMMAND in a PID namespace of its own" $ok "status $status: $(cat "$work/out")"

# What COMMAND leaves running ends with it: no process is left in its PID
# namespace.
"$vboard" --no-view -- sh -c 'sleep 300 & readlink /proc/self/ns/pid' >"$work/out" 2>&1
status=$?
namespace=$(cat "$work/out")
left=""
for ns in /proc/[0-9]*/ns/pid; do
    [ "$(readlink "$ns" 2>/dev/null)" = "$namespace" ] && left="$left ${ns%/ns/pid}"
done
ok=1
[ "$status" -eq 0 ] && [ -n "$namespace" ] && [ -z "$left" ] && ok=0
result "a background process of COMMAND is ended" $ok "status $status, namespace '$namespace', left:$left"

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
"$vboard" --no-view -- sh -c "echo up > $work/started; exec sleep 300" >/dev/null 2>"$work/err" 9>"$work/started" &
vpid=$!
if started "$work/started" "$work/err"; then
    kill -TERM "$vpid"
    wait "$vpid"
    status=$?
    [ "$status" -eq 143 ]
    result "SIGTERM passed on to COMMAND" $? "status $status"
else
    result "SIGTERM passed on to COMMAND" 1 "COMMAND never ran"
fi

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

# vboard as process 1 of a PID namespace, as a container's first process.
if [ "$(id -u)" -eq 0 ]; then
    unshare --pid --fork --mount-proc "$vboard" --no-view -- cat /run/machine.id >"$work/out" 2>&1
    status=$?
    ok=1
    [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "Raspberry Pi" ] && ok=0
    result "vboard as a container's first process" $ok "status $status: $(cat "$work/out")"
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

# In a chroot of a plain directory, / is no mount point, and the kernel will
# not make the mounts private there: vboard says so and what to do, and done
# (the directory bound onto itself first), it runs. The root is made in a
# mount namespace of the test's own, from the machine's directories.
if [ "$(id -u)" -eq 0 ] && command -v chroot >/dev/null; then
    root=$work/root
    mkdir -p "$root"
    unshare -m sh -c '
        root=$1 vboard=$2
        mount --make-rprivate / || exit 1
        for d in usr etc dev proc sys bin sbin lib lib32 lib64 libx32; do
            if [ -L "/$d" ]; then
                ln -s "$(readlink "/$d")" "$root/$d"
            elif [ -d "/$d" ]; then
                mkdir -p "$root/$d" && mount --rbind "/$d" "$root/$d" || exit 1
            fi
        done
        mkdir -p "$root/run" "$root/tmp" "$root$(dirname "$vboard")" &&
            mount --bind "$(dirname "$vboard")" "$root$(dirname "$vboard")" || exit 1
        chroot "$root" "$vboard" --no-view -- cat /run/machine.id >"$3/plain" 2>&1
        echo $? >>"$3/plain"
        mount --rbind "$root" "$root" || exit 1
        chroot "$root" "$vboard" --no-view -- cat /run/machine.id >"$3/bound" 2>&1
        echo " $?" >>"$3/bound"
    ' sh "$root" "$vboard" "$work" >"$work/out" 2>&1
    status=$?
    ok=1
    [ "$status" -eq 0 ] && [ "$(wc -l <"$work/plain")" -eq 2 ] && [ "$(tail -n 1 "$work/plain")" = 125 ] &&
        grep -q '^vboard: .*/ is not a mount point.*mount --rbind DIR DIR' "$work/plain" &&
        [ "$(cat "$work/bound")" = "Raspberry Pi 0" ] && ok=0
    result "in a chroot of a plain directory: what to do, and done, it runs" $ok \
        "status $status: $(cat "$work/out" "$work/plain" "$work/bound" 2>&1)"
fi

# vboard killed outright (SIGKILL) while a grandchild of COMMAND runs (one
# that left the parent-death signal behind): nothing of COMMAND, the server
# or their mounts survives it. The mount namespace goes with its last
# process: none is left in it.
ended() {  # gone, or a zombie left for whoever reaps it
    [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ] || [ ! -e "/proc/$1" ]
}
rm -f "$work/started"
mkfifo "$work/started"
"$vboard" --no-view -- sh -c "sh -c 'setsid sleep 300 & echo up > $work/started; sleep 300' & wait" \
    >/dev/null 2>"$work/err" 9>"$work/started" &
vpid=$!
if ! started "$work/started" "$work/err"; then
    result "vboard killed: nothing of COMMAND or its mounts left" 1 "COMMAND never ran"
    finish
    exit
fi
server=$(server_of "$vpid")
first=$(first_of "$vpid")
namespace=$(readlink "/proc/$vpid/ns/mnt")
pids_namespace=$(readlink "/proc/$first/ns/pid_for_children")
kill -KILL "$vpid"
wait "$vpid" 2>/dev/null
while { [ -n "$server" ] && ! ended "$server"; } || { [ -n "$first" ] && ! ended "$first"; }; do :; done
# The rest of the namespaces' processes, each killed by the kernel, end in
# their own time (a busy machine may take a while): until none is left, or
# for a minute at the most (that is, one that stays).
remaining() {
    left=""
    for ns in /proc/[0-9]*/ns/mnt /proc/[0-9]*/ns/pid; do
        case $(readlink "$ns" 2>/dev/null) in
        "$namespace" | "$pids_namespace") pid=${ns#/proc/}; ended "${pid%%/*}" || left="$left ${pid%%/*}" ;;
        esac
    done
    [ -n "$left" ]
}
tries=0
while remaining && [ $tries -lt 1200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
ok=1
[ -n "$server" ] && [ -n "$first" ] && [ -n "$namespace" ] && [ -z "$left" ] && ok=0
result "vboard killed: nothing of COMMAND or its mounts left" $ok \
    "server '$server', first '$first', namespace '$namespace', left:$left"

# No mount vboard made reached the host's table in all of the above, and
# none at its places went.
vboard_mounts >"$work/mounts-after"
ok=1
cmp -s "$work/mounts-before" "$work/mounts-after" && ok=0
result "host mounts untouched" $ok "before and after (- before, + after):
$(diff -u "$work/mounts-before" "$work/mounts-after")"

finish
