#!/bin/sh
# Runs test cases of a GoogleTest program, each in a process of its own as
# CTest runs them, while other X servers listen on the display numbers a
# test would meet: :0, which each test's own Xvfb takes in its empty /tmp,
# :93, and :99, which the no-display cases name. Each test's display must
# still be its own, and a display no server of its own has must stay one
# that cannot be opened.
#
# The other servers run in a network and mount namespace of this script's
# own, standing for the machine (xauth, mcookie and Xvfb from Debian's
# xauth, util-linux and xvfb): they listen on X's abstract sockets
# (@/tmp/.X11-unix/XN) as a desktop's server or XWayland does, and no real
# display of the machine is disturbed.
#
#   beside_other_servers.sh PROGRAM FILTER...
#
# Exit status: 0 when every run passed (a run whose cases all skip prints
# their "[  SKIPPED ]" lines); 77 (skipped) where no namespaces can be had.
set -eu
if [ -z "${BESIDE_OTHER_SERVERS:-}" ]; then
    as=""
    [ "$(id -u)" -eq 0 ] || as="--user --map-root-user"
    # shellcheck disable=SC2086
    if ! why=$(unshare $as --net --mount true 2>&1); then
        echo "skipped: no network and mount namespaces for the other X servers: $why"
        exit 77
    fi
    # shellcheck disable=SC2086
    exec unshare $as --net --mount --propagation private env BESIDE_OTHER_SERVERS=1 sh "$0" "$@"
fi

# The machine's /tmp, of this namespace only.
mount -t tmpfs other-servers /tmp
pids=""
# shellcheck disable=SC2086
trap 'kill $pids 2>/dev/null; wait 2>/dev/null' EXIT
# :0 and :93 admit only clients with their cookie, as a desktop's server and
# XWayland do; :99 admits any client, so a viewer that reached it would run.
for n in 0 93 99; do
    access=""
    if [ "$n" != 99 ]; then
        xauth -q -f "/tmp/cookie-$n" add ":$n" . "$(mcookie)"
        access="-auth /tmp/cookie-$n"
    fi
    # shellcheck disable=SC2086
    Xvfb ":$n" -nolisten tcp $access -screen 0 320x200x24 -displayfd 3 3>"/tmp/ready-$n" \
        2>"/tmp/server-$n.log" &
    pid=$!
    pids="$pids $pid"
    # It writes its number once it listens (or ends, having failed).
    until [ -s "/tmp/ready-$n" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "FAIL: the other X server :$n did not start:"
            cat "/tmp/server-$n.log"
            exit 1
        fi
        sleep 0.05
    done
    # Reachable where the test starts, on the abstract socket a client
    # tries first.
    if ! grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix; then
        echo "FAIL: the other X server :$n has no abstract socket"
        exit 1
    fi
done
echo "other X servers listening on :0, :93 and :99"
program=$1
shift
failed=0
for filter in "$@"; do
    "$program" "--gtest_filter=$filter" || failed=1
done
exit "$failed"
