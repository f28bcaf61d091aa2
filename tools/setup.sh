#!/bin/sh
# Installs the Debian packages listed in tools/debian-packages.txt that are
# not installed yet. Does nothing (and needs no network) when all are there.
#
# With --arm64 it then does the same for tools/debian-packages-arm64.txt, the
# packages of the ARM64 cross build: the cross toolchain, qemu-user and the
# arm64 (multiarch) Qt packages, for which it first adds the arm64
# architecture to dpkg when that is missing.
set -eu
here=$(dirname "$0")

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

export DEBIAN_FRONTEND=noninteractive

missing=$(missing_in "$here/debian-packages.txt")
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    need_root
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
fi

[ "${1:-}" = "--arm64" ] || exit 0

# The arm64 step: only when one of its packages is missing.
missing=$(missing_in "$here/debian-packages-arm64.txt")
[ -z "$missing" ] && exit 0
echo "setup: installing (arm64)$missing"
need_root --arm64
case "$missing" in
    *:arm64*)
        if ! dpkg --print-foreign-architectures | grep -qx arm64; then
            dpkg --add-architecture arm64
        fi ;;
esac
apt-get update -qq
# The arm64 libraries must match the native ones version for version
# (Multi-Arch: same), so apt may upgrade native packages alongside; it must
# not remove any. Refuse a plan that would.
# shellcheck disable=SC2086
if apt-get install -s --no-install-recommends $missing | grep -q '^Remv'; then
    echo "setup: installing$missing would remove native packages; not done:" >&2
    # shellcheck disable=SC2086
    apt-get install -s --no-install-recommends $missing | grep '^Remv' >&2
    exit 1
fi
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
