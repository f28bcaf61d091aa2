#!/bin/sh
# Installs the Debian packages listed in tools/debian-packages.txt that are
# not installed yet. Does nothing (and needs no network) when all are there.
#
# With --ARCH (--arm64, --armhf; several may be given) it then does the same
# for tools/debian-packages-ARCH.txt, the packages of that cross build: the
# cross toolchain, qemu-user and the ARCH (multiarch) Qt packages, for which
# it first adds ARCH to dpkg's architectures when that is missing. All the
# cross packages go into one apt plan, so the foreign Qt libraries and the
# native ones are resolved together.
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

# The cross steps: only for the architectures one of whose packages is
# missing.
missing="" archs=""
for option in "$@"; do
    arch=${option#--}
    list=$here/debian-packages-$arch.txt
    if [ "$option" = "$arch" ] || [ ! -f "$list" ]; then
        echo "setup: unknown option $option (a cross architecture: --arm64, --armhf)" >&2
        exit 2
    fi
    more=$(missing_in "$list")
    [ -z "$more" ] || { missing="$missing$more" archs="$archs $arch"; }
done
[ -z "$missing" ] && exit 0
echo "setup: installing (${archs# })$missing"
need_root "$@"
for arch in $archs; do
    case "$missing" in
        *:"$arch "* | *:"$arch")
            if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                dpkg --add-architecture "$arch"
            fi ;;
    esac
done
apt-get update -qq
# The foreign libraries must match the native ones version for version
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
