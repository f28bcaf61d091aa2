#!/bin/sh
# Passes when PROGRAM is a statically linked executable for the Debian
# architecture ARCH, as file(1) describes it. The cross build's test and
# the package checks share it.
#
#   is_static.sh ARCH PROGRAM
set -u
arch=$1 program=$2
case $arch in
    amd64) want='ELF 64-bit LSB executable, x86-64,.* statically linked' ;;
    arm64) want='ELF 64-bit LSB executable, ARM aarch64,.* statically linked' ;;
    armhf) want='ELF 32-bit LSB executable, ARM, EABI5 .* statically linked' ;;
    *) echo "is_static: no description known for $arch" >&2; exit 2 ;;
esac
got=$(file -b "$program") || exit 1
echo "$got"
if ! printf '%s\n' "$got" | grep -q "$want"; then
    echo "FAIL: not a static $arch executable (want: $want)"
    exit 1
fi
