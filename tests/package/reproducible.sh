#!/bin/sh
# Builds the packages of each ARCH a second time, in another directory (so
# another build path), at another time, in another time zone and with
# another umask, and checks that every .deb is byte for byte the one in
# DIST. SOURCE_DATE_EPOCH comes from
# debian/changelog in both builds. A package that differs is shown by the
# files whose contents or metadata differ.
#
#   reproducible.sh DIST WORK ARCH...
set -u
dist=$1 work=$2
shift 2
src=$(cd "$(dirname "$0")/../.." && pwd)
version=$(cd "$src" && dpkg-parsechangelog -SVersion)
passed=0 failed=0
again=$work/dist

rm -rf "$work" && mkdir -p "$work"
# TZ in POSIX form needs no time zone data: fourteen hours ahead of UTC.
if ! (umask 0007 && TZ=REP-14 sh "$src/tools/build-debs.sh" -w "$work" "$again" "$@") >"$work/build-debs.log" 2>&1; then
    cat "$work/build-debs.log"
    echo "reproducible: 0 passed, 1 failed"
    exit 1
fi

# differences FIRST SECOND: what tells the two packages apart, the members'
# metadata and then the files' contents.
differences() {
    tmp=$(mktemp -d)
    n=0
    for deb in "$1" "$2"; do
        n=$((n + 1))
        { dpkg-deb --ctrl-tarfile "$deb" | tar -tv --full-time; dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time; } \
            >"$tmp/$n.list"
        dpkg-deb -R "$deb" "$tmp/$n"
    done
    diff "$tmp/1.list" "$tmp/2.list"
    (cd "$tmp" && diff -r 1 2) | cut -c 1-200 | head -n 20
    rm -rf "$tmp"
}

for arch in "$@"; do
    packages="ledscroll ledscroll-sim marqueeview"
    # vboard is packaged on amd64 alone.
    [ "$arch" != amd64 ] || packages="$packages vboard"
    for p in $packages; do
        deb=${p}_${version}_$arch.deb
        if cmp -s "$dist/$deb" "$again/$deb"; then
            passed=$((passed + 1))
            echo "ok   reproducible: $deb"
        else
            failed=$((failed + 1))
            echo "FAIL reproducible: $deb differs from a second build"
            differences "$dist/$deb" "$again/$deb" | sed 's/^/    /'
        fi
    done
done
echo "reproducible: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
