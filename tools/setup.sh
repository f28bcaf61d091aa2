#!/bin/sh
# Installs the Debian packages the project needs that are not installed yet,
# and does nothing (and needs no network) when all are there:
#
#   setup.sh --demo      tools/debian-packages-demo.txt only: what the
#                        terminal demo builds with
#   setup.sh             that and tools/debian-packages.txt: everything to
#                        build, test and package
#   setup.sh --ARCH...   (--arm64, --armhf; with or without the above) also
#                        tools/debian-packages-ARCH.txt, the packages of that
#                        cross build: its toolchain, qemu-user and the ARCH
#                        (multiarch) Qt packages, for which ARCH is first
#                        added to dpkg's architectures. All the cross
#                        packages go into one apt plan, so the foreign Qt
#                        libraries and the native ones are resolved together.
#
# One line per step; apt's own output goes to build/setup.log, and an
# install's progress is counted on the terminal below its step (see
# progress). When a step fails, its own lines in the log are shown.
set -eu
here=$(dirname "$0")
log=$(cd "$here/.." && pwd)/build/setup.log

# Prints the packages of list file $1 that are not installed.
missing_in() {
    for pkg in $(grep -v '^[[:space:]]*#' "$1"); do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            printf ' %s' "$pkg"
        fi
    done
}

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: missing packages and not root; run: sudo sh $0 $*" >&2
        exit 1
    fi
}

# progress: the output of a step's command, with apt's status lines
# (APT::Status-Fd) among it. Every other line goes to the log. The status
# lines are counted, one phase after the other ("downloading", "unpacking",
# "setting up": N of the M packages apt named), as two-space indented lines:
# on a terminal one line rewritten in place as each package comes; else
# each phase's last count, and a count every 30 s within a phase, so that a
# CI log shows the install going on without a line per package.
progress() {
    if [ -t 1 ]; then tty=1; else tty=0; fi
    awk -v logfile="$log" -v tty="$tty" '
        function now() { srand(); return srand() }
        function text() {
            return sprintf("  %s: %d of %d packages", phase, count, (of > count ? of : count))
        }
        # A count of the phase under way, or the next one begun.
        function show(next_phase, n, total) {
            if (phase != "" && next_phase != phase && !tty && text() != printed)
                print_line(text())
            if (next_phase != phase)
                shown_at = now()
            phase = next_phase; count = n; of = total
            if (tty && text() != on_screen)
                printf "\r%-40s", (on_screen = text())
            else if (!tty && now() - shown_at >= 30)
                print_line(text())
        }
        function print_line(line) {
            print line
            printed = line; shown_at = now()
            fflush()
        }
        /^dlstatus:/ {
            if (match($0, /Retrieving file [0-9]+ of [0-9]+/)) {
                split(substr($0, RSTART, RLENGTH), w, " ")
                show("downloading", w[3], w[5])
            }
            next
        }
        /^pmstatus:.*:Unpacking / { show("unpacking", ++unpacked, packages); next }
        /^pmstatus:.*:Installed / { show("setting up", ++set_up, packages); next }
        /^pmstatus:/ { next }
        / upgraded, [0-9]+ newly installed/ { packages = $1 + $3 }
        { print >>logfile; fflush(logfile) }
        END {
            if (phase == "")
                exit
            if (tty)
                printf "\n"
            else if (text() != printed)
                print_line(text())
        }'
}

# step DESCRIPTION COMMAND...: one line, then COMMAND's output through
# progress (apt's status lines on descriptor 3). When it fails, the lines
# it wrote to the log (its last 20) are shown.
step() {
    echo "setup: $1 (log: build/setup.log)"
    shift
    start=$(($(wc -c <"$log") + 1))
    # The command's status comes back on descriptor 4; progress writes to
    # the terminal, descriptor 5.
    exec 5>&1
    status=$({ { "$@" 2>&1 3>&1 4>&- 5>&-; echo $? >&4; } | progress 4>&- >&5; } 4>&1)
    exec 5>&-
    [ "$status" != 0 ] || return 0
    lines=$(tail -c "+$start" "$log" | wc -l)
    if [ "$lines" -gt 20 ]; then
        echo "setup: failed; the last 20 of its $lines lines in build/setup.log:" >&2
    else
        echo "setup: failed; its lines in build/setup.log:" >&2
    fi
    tail -c "+$start" "$log" | tail -n 20 >&2
    exit 1
}

# begin_log: a line in the log for this run, before its first step.
begin_log() {
    [ -z "${began:-}" ] || return 0
    began=1
    mkdir -p "$(dirname "$log")"
    echo "setup: $(date -u '+%Y-%m-%d %H:%M:%S') UTC, setup.sh${options:+ $options}" >>"$log"
}

export DEBIAN_FRONTEND=noninteractive
apt_install() {
    apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 -o APT::Status-Fd=3 "$@"
}

lists=$here/debian-packages-demo.txt
archs=""
options="$*"
for option in "$@"; do
    case $option in
        --demo) demo=1 ;;
        --*) arch=${option#--}
            [ -f "$here/debian-packages-$arch.txt" ] || {
                echo "setup: unknown option $option (--demo, or a cross architecture: --arm64, --armhf)" >&2
                exit 2
            }
            archs="$archs $arch" ;;
        *) echo "setup: unknown argument $option" >&2; exit 2 ;;
    esac
done
[ -n "${demo:-}" ] || lists="$lists $here/debian-packages.txt"

missing=""
for list in $lists; do missing="$missing$(missing_in "$list")"; done
if [ -n "$missing" ]; then
    need_root "$@"
    begin_log
    step "updating the package lists" apt-get update -q
    # shellcheck disable=SC2086
    step "installing$missing" apt_install $missing
fi

# The cross steps: only for the architectures one of whose packages is
# missing.
missing="" cross=""
for arch in $archs; do
    more=$(missing_in "$here/debian-packages-$arch.txt")
    [ -z "$more" ] || { missing="$missing$more" cross="$cross $arch"; }
done
[ -z "$missing" ] && exit 0
need_root "$@"
begin_log
for arch in $cross; do
    case "$missing" in
        *:"$arch "* | *:"$arch")
            if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                step "adding the $arch architecture to dpkg" dpkg --add-architecture "$arch"
            fi ;;
    esac
done
step "updating the package lists" apt-get update -q
# The foreign libraries must match the native ones version for version
# (Multi-Arch: same), so apt may upgrade native packages alongside; it must
# not remove any. Refuse a plan that would.
# shellcheck disable=SC2086
apt-get install -s --no-install-recommends $missing >"$log.plan" 2>&1 || true
if grep -q '^Remv' "$log.plan"; then
    echo "setup: installing$missing would remove native packages; not done:" >&2
    grep '^Remv' "$log.plan" >&2
    exit 1
fi
# shellcheck disable=SC2086
step "installing (${cross# })$missing" apt_install $missing
