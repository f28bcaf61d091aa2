#!/bin/sh
# Downloads Debian's packages the kernel test boots and builds with, into
# CACHE (a second run finds them there and downloads nothing): for each
# architecture the kernel image, its headers and busybox-static; the
# host's kbuild of the same series and linux-source of the same version.
# Prints the kernel's version (the ABI name, e.g. 6.1.0-58) last.
#
#   fetch.sh CACHE
set -eu
cache=$1
mkdir -p "$cache"
cd "$cache"
host=$(dpkg --print-architecture)

# The kernel the metapackage points at now; remembered, so a later run uses
# the very packages it has even when the archive moved on.
if [ -s abi ]; then
    abi=$(cat abi)
else
    abi=$(apt-cache depends linux-image-arm64:arm64 | sed -n 's/.*Depends: linux-image-\([0-9.]*-[0-9]*\)-arm64.*/\1/p' | head -n 1)
    [ -n "$abi" ] || { echo "kernel: no linux-image-arm64 for arm64 in apt's lists (apt-get update?)" >&2; exit 1; }
fi

# get PACKAGE[:ARCH] [VERSION]: downloads it unless a .deb of it is here.
get() {
    name=${1%%:*}
    arch=${1#*:}
    [ "$arch" = "$1" ] && arch='*'
    for f in "${name}"_*_$arch.deb; do
        [ -f "$f" ] && return 0
    done
    wanted=$1
    [ -n "${2:-}" ] && wanted="$1=$2"
    if ! apt-get download -q=2 "$wanted" >/dev/null 2>download.err; then
        echo "kernel: apt-get download $wanted failed:" >&2
        cat download.err >&2
        exit 1
    fi
}

get "linux-image-$abi-arm64:arm64"
get "linux-image-$abi-armmp:armhf"
version=$(dpkg-deb -f linux-image-"$abi"-arm64_*_arm64.deb Version)
series=$(echo "$abi" | cut -d. -f1-2)
get "linux-headers-$abi-arm64:arm64" "$version"
get "linux-headers-$abi-armmp:armhf" "$version"
get "linux-headers-$abi-common" "$version"
get "linux-kbuild-$series:$host" "$version"
get "linux-source-$series" "$version"
get busybox-static:arm64
get busybox-static:armhf
rm -f download.err
echo "$abi" >abi
echo "$abi"
