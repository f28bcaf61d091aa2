#!/bin/sh
# Builds the Debian packages (ledscroll, ledscroll-sim, marqueeview) with
# dpkg-buildpackage from debian/, for each Debian architecture ARCH given:
# this machine's natively (source and binary packages), any other as a cross
# build (-a ARCH, profiles cross and nocheck). The .deb files go to DIST.
#
# Each architecture builds in a copy of the source tree under WORK/ARCH/
# (dpkg-buildpackage writes its results beside the tree), with its log in
# WORK/ARCH.log; one line per architecture is printed, then the log's
# warnings, or its last lines on failure. The test suites run in make test,
# so the package builds skip them (nocheck).
#
#   build-debs.sh [-w WORK] DIST ARCH...
set -eu
work=build-deb
if [ "${1:-}" = -w ]; then work=$2; shift 2; fi
[ $# -ge 2 ] || { echo "usage: build-debs.sh [-w WORK] DIST ARCH..." >&2; exit 2; }
dist=$1; shift
src=$(cd "$(dirname "$0")/.." && pwd)
host=$(dpkg --print-architecture)
version=$(cd "$src" && dpkg-parsechangelog -SVersion)
jobs=${JOBS:-$(nproc)}

mkdir -p "$dist" "$work"
work=$(cd "$work" && pwd)

# copy_source DIR: the source tree as git has it (tracked files and new ones
# not ignored, as they are in the work tree), without build trees. Extracted
# with fresh times, so every file is newer than the changelog's date and
# dpkg-deb clamps them all to it.
copy_source() {
    mkdir -p "$1"
    if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$src" && git ls-files -z --cached --others --exclude-standard |
            xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
            tar -c --null --no-recursion -T -) | tar -x -m -C "$1"
    else
        (cd "$src" && tar -c --exclude='./build*' --exclude=./dist --exclude=./.git .) | tar -x -m -C "$1"
    fi
}

for arch in "$@"; do
    tree=$work/$arch/marquee-$version log=$work/$arch.log
    rm -rf "${work:?}/$arch"
    copy_source "$tree"
    if [ "$arch" = "$host" ]; then
        what="$arch (native, with the source package)"
        options="-us -uc -Pnocheck"
    else
        what="$arch (cross)"
        triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
        options="-us -uc -B -a $arch -Pcross,nocheck"
        export CC="$triplet-gcc" CXX="$triplet-g++"
    fi
    echo "package: building $what; log: $log"
    # shellcheck disable=SC2086
    if ! (cd "$tree" && DEB_BUILD_OPTIONS="nocheck noddebs parallel=$jobs" dpkg-buildpackage $options) >"$log" 2>&1; then
        echo "package: building $arch failed; the log's last lines:" >&2
        tail -n 30 "$log" >&2
        exit 1
    fi
    unset CC CXX
    # The compilers' and packaging tools' own warnings, where there are any.
    grep -E '(^|: )warning: ' "$log" | sed 's/^/package:   /' || true
    for deb in "$work/$arch"/*_"$arch".deb; do
        cp "$deb" "$dist/"
        echo "package:   $dist/$(basename "$deb")"
    done
done
