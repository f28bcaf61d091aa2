#!/bin/sh
# Checks the Debian packages that build-debs.sh made: their control fields and
# contents (dpkg-deb -I / -c), then installs each into a scratch root
# (dpkg -x) and runs the installed program, those of each cross architecture
# ARCH under qemu-user:
#   ledscroll without a board file prints its lines and exits 1;
#   marqueeview without an argument exits 2, and on a GIF plays it and
#   switches to the still (tests/cross/viewer_start.sh).
#
#   test-debs.sh DIST NATIVE-BUILD ARCH...
set -u
dist=$1 native=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
host=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

ok() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
# check NAME COMMAND...: one check, passed when COMMAND succeeds.
check() {
    name=$1; shift
    if "$@" >"$scratch/log" 2>&1; then ok "$name"; else fail "$name"; cat "$scratch/log"; fi
}

# identity_is DEB PACKAGE ARCH: name, version and architecture.
identity_is() {
    printf 'Package: %s\nVersion: %s\nArchitecture: %s\n' "$2" "$version" "$3" >"$scratch/want"
    dpkg-deb -f "$1" Package Version Architecture | diff "$scratch/want" -
}
fields_present() {
    for f in Maintainer Installed-Size Section Priority Description; do
        [ -n "$(dpkg-deb -f "$1" "$f")" ] || { echo "no $f"; return 1; }
    done
    # A summary line and a long description below it.
    [ "$(dpkg-deb -f "$1" Description | wc -l)" -gt 2 ]
}
# emulator_of ARCH: the command that runs ARCH's programs here (qemu-user
# for a foreign architecture).
emulator_of() {
    if [ "$1" = "$host" ]; then
        echo env
    else
        command -v "qemu-$(dpkg-architecture -a "$1" -qDEB_HOST_GNU_CPU 2>/dev/null)-static" ||
            echo "no-qemu-user-for-$1"
    fi
}

# ledscroll_fields DEB ARCH: the static program needs nothing else installed.
ledscroll_fields() {
    identity_is "$1" ledscroll "$2" && fields_present "$1" &&
        { [ -z "$(dpkg-deb -f "$1" Depends)" ] || { echo "ledscroll has Depends"; return 1; }; }
}
# contents_are DEB FILE...: exactly these files, all owned by root.
contents_are() {
    deb=$1; shift
    dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "not root-owned:", $0; bad = 1 } END { exit bad }' || return 1
    printf '%s\n' "$@" | sort >"$scratch/want"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/got"
    diff "$scratch/want" "$scratch/got"
}
# depends_installed DEB ARCH: every Depends entry (some alternative of it)
# names a package installed here for ARCH, so the names and architectures are
# real and the set runs the program on this machine.
depends_installed() {
    dpkg-deb -f "$1" Depends | tr ',' '\n' | while read -r entry; do
        found=""
        for alt in $(echo "$entry" | sed 's/([^)]*)//g; s/|/ /g'); do
            dpkg-query -W -f='${Status}' "$alt:$2" 2>/dev/null | grep -q 'install ok installed' && found=1
        done
        [ -n "$found" ] || { echo "not installed for $2: $entry"; exit 1; }
    done
}
depends_on() {
    deps=$(dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    shift
    for p in "$@"; do echo "$deps" | grep -qx "$p" || { echo "Depends lacks $p"; return 1; }; done
}
# runs_without_board EMULATOR ROOT: the installed ledscroll with no
# /run/machine.id (a private tmpfs over /run, whatever this machine has there).
runs_without_board() {
    unshare --mount --propagation private sh -c '
        mount -t tmpfs none /run
        "$1" "$2/usr/bin/ledscroll" HELLO >"$3/out" 2>"$3/err"; echo $? >"$3/status"' \
        sh "$1" "$2" "$scratch"
    printf 'Sending HELLO...\nProblem initializing max7219\n' | cmp - "$scratch/out" &&
    printf 'Unrecognized board type, aborting...\nError initializing Gorvane library\n' | cmp - "$scratch/err" &&
    [ "$(cat "$scratch/status")" = 1 ] || { cat "$scratch/out" "$scratch/err" "$scratch/status"; return 1; }
}
# exits_2_without_argument EMULATOR ROOT
exits_2_without_argument() {
    QT_QPA_PLATFORM=offscreen $1 "$2/usr/bin/marqueeview" </dev/null
    [ $? -eq 2 ]
}

for arch in "$@"; do
    deb=$dist/ledscroll_${version}_$arch.deb
    [ -f "$deb" ] || { fail "ledscroll $arch: no $deb"; continue; }
    root=$scratch/ledscroll-$arch
    check "ledscroll $arch: control fields" ledscroll_fields "$deb" "$arch"
    check "ledscroll $arch: contents" contents_are "$deb" ./usr/bin/ledscroll \
        ./usr/share/doc/ledscroll/README.md ./usr/share/doc/ledscroll/copyright \
        ./usr/share/doc/ledscroll/60-ledscroll.rules
    dpkg -x "$deb" "$root"
    check "ledscroll $arch: static program" sh "$src/tests/cross/is_static.sh" "$arch" "$root/usr/bin/ledscroll"
    check "ledscroll $arch: runs without a board (qemu)" runs_without_board "$(emulator_of "$arch")" "$root"
done

if [ -f "$src/viewer/main.cpp" ]; then
    for arch in "$@" "$host"; do
        deb=$dist/marqueeview_${version}_$arch.deb
        [ -f "$deb" ] || { fail "marqueeview $arch: no $deb"; continue; }
        root=$scratch/marqueeview-$arch
        emulator=$(emulator_of "$arch")
        check "marqueeview $arch: name, version, architecture" identity_is "$deb" marqueeview "$arch"
        check "marqueeview $arch: description and the rest" fields_present "$deb"
        check "marqueeview $arch: depends on Qt and the QML modules" depends_on "$deb" \
            libqt5core5a libqt5qml5 qml-module-qtquick2 qml-module-qtquick-window2 \
            qml-module-qtquick-controls qml-module-qt-labs-platform
        check "marqueeview $arch: its Depends are real $arch packages" depends_installed "$deb" "$arch"
        check "marqueeview $arch: contents" contents_are "$deb" ./usr/bin/marqueeview \
            ./usr/share/doc/marqueeview/README.md ./usr/share/doc/marqueeview/copyright
        dpkg -x "$deb" "$root"
        check "marqueeview $arch: exits 2 without an argument" exits_2_without_argument "$emulator" "$root"
        check "marqueeview $arch: plays a GIF, then the still" \
            sh "$src/tests/cross/viewer_start.sh" "$emulator" "$root/usr/bin/marqueeview"
    done
else
    echo "test-debs: viewer/ has no marqueeview yet; its packages are not tested"
fi

echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
