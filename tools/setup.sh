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
# One line per step; apt's own output goes to build/setup.log, whose last
# lines are shown when a step fails.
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

# step DESCRIPTION COMMAND...: one line, COMMAND's output into the log.
step() {
    echo "setup: $1 (log: build/setup.log)"
    shift
    if ! "$@" >>"$log" 2>&1; then
        echo "setup: failed; the log's last lines:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
}

export DEBIAN_FRONTEND=noninteractive
apt_install() {
    apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 "$@"
}

lists=$here/debian-packages-demo.txt
archs=""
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
    mkdir -p "$(dirname "$log")"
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
mkdir -p "$(dirname "$log")"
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
