#!/bin/sh
# Checks the Debian packages that tools/build-debs.sh left in DIST, for each
# architecture ARCH: lintian (no error; over the source package too, from
# WORK), the control fields and the file lists (dpkg-deb -f, -c), then each
# package unpacked into a scratch root (dpkg -x) and its program run, those
# of another architecture under qemu-user. Beside them: the man pages
# against the programs, and debian/changelog's version against CMake's.
# The real installation is tests/package/install-test.sh.
#
# With --programs, only the program runs, each package unpacked as above:
# make test-stress runs them with every core busy.
#
#   check-debs.sh [--programs] DIST WORK ARCH...
set -u
programs_only=""
if [ "${1:-}" = --programs ]; then
    programs_only=1
    shift
fi
dist=$1 work=$2
shift 2
src=$(cd "$(dirname "$0")/../.." && pwd)
version=$(cd "$src" && dpkg-parsechangelog -SVersion)
host=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

ok() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
# run NAME COMMAND...: one check, passed when COMMAND succeeds; its output
# is shown when it fails. check is the same for a check that runs no
# packaged program, which --programs leaves out.
run() {
    name=$1; shift
    if "$@" >"$scratch/log" 2>&1; then ok "$name"; else fail "$name"; sed 's/^/    /' "$scratch/log"; fi
}
check() {
    [ -z "$programs_only" ] || return 0
    run "$@"
}

deb_of() { echo "$dist/${1}_${version}_$2.deb"; }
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

# The version: one for the project, in CMake and in the changelog.
cmake_version() { sed -n 's/^project(marquee VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt"; }
same_version() { echo "CMake $(cmake_version), changelog $version"; [ "$(cmake_version)" = "$version" ]; }
check "version: debian/changelog's is the CMake project's" same_version

# No lintian error on any package; warnings fixed or overridden, with the
# reason, in debian/.
lint() {
    out=$(lintian --fail-on error "$@" 2>&1)
    status=$?
    printf '%s\n' "$out" | grep -v '^running with root privileges is not recommended!$'
    return $status
}
debs=""
for arch in "$@"; do
    for p in ledscroll ledscroll-sim marqueeview; do debs="$debs $(deb_of $p "$arch")"; done
    # vboard (libfuse3) is packaged for the native build's amd64 alone.
    [ "$arch" != amd64 ] || debs="$debs $(deb_of vboard "$arch")"
done
# shellcheck disable=SC2086
check "lintian: no error in the source package nor in any binary package" \
    lint "$work/$host/marquee_$version.dsc" $debs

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
depends_are() {
    got=$(dpkg-deb -f "$1" Depends)
    [ "$got" = "$2" ] || { echo "Depends: $got (want: $2)"; return 1; }
}
# contents_are DEB FILE...: exactly these files (the man page, changelog,
# copyright and README beside the program and its own), all owned by root.
contents_are() {
    deb=$1 package=$2; shift 2
    dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "not root-owned:", $0; bad = 1 } END { exit bad }' || return 1
    {
        printf '%s\n' "$@"
        for f in README.md.gz changelog.gz copyright; do echo "./usr/share/doc/$package/$f"; done
        echo "./usr/share/man/man1/$package.1.gz"
    } | sort >"$scratch/want"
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
conffile_is() {
    dpkg-deb --ctrl-tarfile "$1" | tar -xOf - ./conffiles 2>/dev/null | grep -qx "$2" || { echo "no conffile $2"; return 1; }
}
depends_on() {
    deps=$(dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    shift
    for p in "$@"; do echo "$deps" | grep -qx "$p" || { echo "Depends lacks $p"; return 1; }; done
}
# runs_without_board EMULATOR ROOT: the packaged ledscroll with no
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
# sim_scrolls EMULATOR ROOT
sim_scrolls() {
    "$1" "$2/usr/bin/ledscroll-sim" --fast -- HI >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    printf 'Sending HI...\n' | cmp - "$scratch/out" && [ ! -s "$scratch/err" ] && [ $status -eq 0 ] ||
        { cat "$scratch/out" "$scratch/err"; echo "status $status"; return 1; }
}
# vboard_runs ROOT: the packaged vboard runs a shell on the board's files
# (where this machine lets it: /dev/fuse, and root or user namespaces).
vboard_runs() {
    if [ ! -c /dev/fuse ] || { [ "$(id -u)" -ne 0 ] && ! unshare -Ur true 2>/dev/null; }; then
        echo "not run: no /dev/fuse, or neither root nor user namespaces"
        return 0
    fi
    "$1/usr/bin/vboard" --no-view -- sh -c \
        'echo 8 > /sys/class/gpio/export && cat /run/machine.id /sys/class/gpio/gpio8/direction' \
        >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    printf 'Raspberry Piin\n' | cmp - "$scratch/out" && [ ! -s "$scratch/err" ] && [ $status -eq 0 ] ||
        { cat "$scratch/out" "$scratch/err"; echo "status $status"; return 1; }
}
# hooks_scroll ROOT VBOARD-ROOT: the packaged RetroPie hooks, marquee-hook
# and ledscroll on the packaged vboard (tests/package/hooks_scroll.sh), as
# root with a /run of the run's own (root's state is kept there).
hooks_scroll() {
    if [ ! -c /dev/fuse ] || [ "$(id -u)" -ne 0 ]; then
        echo "not run: no /dev/fuse, or not root"
        return 0
    fi
    mkdir -p "$scratch/hooks"
    PATH=$1/usr/bin:$PATH MARQUEE_HOOK_CONFIG=$1/etc/marquee-hook.conf unshare --mount --propagation private sh -c '
        mount -t tmpfs none /run || exit 125
        exec "$1/usr/bin/vboard" --no-view -- sh "$2/tests/package/hooks_scroll.sh" "$3/usr/share/ledscroll/hooks" "$4"' \
        sh "$2" "$src" "$1" "$scratch/hooks" </dev/null
}
# exits_2_without_argument EMULATOR ROOT
exits_2_without_argument() {
    QT_QPA_PLATFORM=offscreen $1 "$2/usr/bin/marqueeview" </dev/null
    [ $? -eq 2 ]
}
# The Qt libraries' lower bound, one for every architecture.
qt_bounds=""
qt_bound() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed -n 's/^ *\(libqt5core5a ([^)]*)\).*/\1/p'; }

for arch in "$@"; do
    emulator=$(emulator_of "$arch")

    deb=$(deb_of ledscroll "$arch") root=$scratch/ledscroll-$arch
    [ -f "$deb" ] || { fail "ledscroll $arch: no $deb"; continue; }
    check "ledscroll $arch: name, version, architecture" identity_is "$deb" ledscroll "$arch"
    check "ledscroll $arch: description and the rest" fields_present "$deb"
    check "ledscroll $arch: depends on adduser alone (static)" depends_are "$deb" adduser
    check "ledscroll $arch: contents, udev rules in /usr/lib/udev/rules.d" contents_are "$deb" ledscroll \
        ./usr/bin/gvn ./usr/bin/ledscroll ./usr/lib/udev/rules.d/60-ledscroll.rules \
        ./usr/share/lintian/overrides/ledscroll ./usr/share/man/man1/gvn.1.gz \
        ./usr/bin/marquee-hook ./etc/marquee-hook.conf ./usr/share/man/man1/marquee-hook.1.gz \
        ./usr/share/ledscroll/hooks/runcommand-onstart.sh ./usr/share/ledscroll/hooks/runcommand-onend.sh \
        ./usr/share/ledscroll/hooks/batocera-marquee.sh \
        "./usr/share/ledscroll/hooks/recalbox-marquee[rungame,endgame](sync).sh" \
        ./usr/share/ledscroll/hooks/esde-game-start.sh ./usr/share/ledscroll/hooks/esde-game-end.sh \
        ./usr/share/ledscroll/hooks/es-game-start.sh ./usr/share/ledscroll/hooks/es-game-end.sh
    dpkg -x "$deb" "$root"
    check "ledscroll $arch: static program" sh "$src/tests/cross/is_static.sh" "$arch" "$root/usr/bin/ledscroll"
    check "ledscroll $arch: static gvn" sh "$src/tests/cross/is_static.sh" "$arch" "$root/usr/bin/gvn"
    check "ledscroll $arch: static marquee-hook" sh "$src/tests/cross/is_static.sh" "$arch" "$root/usr/bin/marquee-hook"
    check "ledscroll $arch: /etc/marquee-hook.conf a conffile" conffile_is "$deb" /etc/marquee-hook.conf
    run "ledscroll $arch: runs without a board" runs_without_board "$emulator" "$root"

    deb=$(deb_of ledscroll-sim "$arch") root=$scratch/ledscroll-sim-$arch
    [ -f "$deb" ] || { fail "ledscroll-sim $arch: no $deb"; continue; }
    check "ledscroll-sim $arch: name, version, architecture" identity_is "$deb" ledscroll-sim "$arch"
    check "ledscroll-sim $arch: description and the rest" fields_present "$deb"
    check "ledscroll-sim $arch: no Depends (static)" depends_are "$deb" ""
    check "ledscroll-sim $arch: contents" contents_are "$deb" ledscroll-sim \
        ./usr/bin/gvn-sim ./usr/bin/ledscroll-sim ./usr/share/lintian/overrides/ledscroll-sim \
        ./usr/share/man/man1/gvn-sim.1.gz
    dpkg -x "$deb" "$root"
    check "ledscroll-sim $arch: static program" sh "$src/tests/cross/is_static.sh" "$arch" "$root/usr/bin/ledscroll-sim"
    check "ledscroll-sim $arch: static gvn-sim" sh "$src/tests/cross/is_static.sh" "$arch" "$root/usr/bin/gvn-sim"
    run "ledscroll-sim $arch: scrolls HI" sim_scrolls "$emulator" "$root"

    deb=$(deb_of marqueeview "$arch") root=$scratch/marqueeview-$arch
    [ -f "$deb" ] || { fail "marqueeview $arch: no $deb"; continue; }
    check "marqueeview $arch: name, version, architecture" identity_is "$deb" marqueeview "$arch"
    check "marqueeview $arch: description and the rest" fields_present "$deb"
    check "marqueeview $arch: depends on Qt and the QML modules" depends_on "$deb" \
        libqt5core5a libqt5qml5 qml-module-qtquick2 qml-module-qtquick-window2 \
        qml-module-qtquick-controls qml-module-qt-labs-platform
    check "marqueeview $arch: its Depends are real $arch packages" depends_installed "$deb" "$arch"
    check "marqueeview $arch: contents" contents_are "$deb" marqueeview ./usr/bin/marqueeview
    dpkg -x "$deb" "$root"
    run "marqueeview $arch: exits 2 without an argument" exits_2_without_argument "$emulator" "$root"
    run "marqueeview $arch: plays a GIF, then the still" \
        sh "$src/tests/cross/viewer_start.sh" "$emulator" "$root/usr/bin/marqueeview"
    qt_bounds="$qt_bounds$arch: $(qt_bound "$deb")
"

    [ "$arch" = amd64 ] || continue
    deb=$(deb_of vboard "$arch") root=$scratch/vboard-$arch
    [ -f "$deb" ] || { fail "vboard $arch: no $deb"; continue; }
    check "vboard $arch: name, version, architecture" identity_is "$deb" vboard "$arch"
    check "vboard $arch: description and the rest" fields_present "$deb"
    check "vboard $arch: depends on libfuse3 and fuse3" depends_on "$deb" libfuse3-3 fuse3
    check "vboard $arch: its Depends are real $arch packages" depends_installed "$deb" "$arch"
    check "vboard $arch: contents" contents_are "$deb" vboard ./usr/bin/vboard
    dpkg -x "$deb" "$root"
    run "vboard $arch: runs a shell on the board's files" vboard_runs "$root"
    run "ledscroll $arch: the RetroPie hooks start the scroll on vboard and end it dark" \
        hooks_scroll "$scratch/ledscroll-$arch" "$root"
done

same_qt_bound() {
    printf '%s' "$qt_bounds"
    [ "$(printf '%s' "$qt_bounds" | sed 's/^[^:]*: //' | sort -u | wc -l)" -eq 1 ] &&
        ! printf '%s' "$qt_bounds" | grep -q ': $'
}
check "marqueeview: the same Qt bound on every architecture" same_qt_bound

# The man pages as packaged, against the native programs as packaged.
sim=$scratch/ledscroll-sim-$host/usr/bin/ledscroll-sim
# The package of each program: gvn and marquee-hook go with ledscroll,
# gvn-sim with ledscroll-sim; vboard has its own.
package_of() { case $1 in gvn | marquee-hook) echo ledscroll ;; gvn-sim) echo ledscroll-sim ;; *) echo "$1" ;; esac; }
page_of() { gzip -dc "$scratch/$(package_of "$1")-$host/usr/share/man/man1/$1.1.gz"; }
# Every option a program's --help names (which must exit 0) is an entry
# under OPTIONS in its man page.
every_option_documented() {
    prog=$1 program=$scratch/$(package_of "$1")-$host/usr/bin/$1
    "$program" --help >"$scratch/help-$prog" || { echo "$prog --help: status $?"; return 1; }
    options=$(grep -o -- '--[a-z][a-z0-9-]*' "$scratch/help-$prog" | sort -u)
    [ -n "$options" ] || { echo "no options found in $prog --help"; return 1; }
    page_of "$prog" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' >"$scratch/options-$prog"
    missing=""
    for option in $options; do
        grep -qF -- "\\fB$option\\fR" "$scratch/options-$prog" || missing="$missing $option"
    done
    echo "options: $(echo $options)"
    [ -z "$missing" ] || { echo "not under OPTIONS in $prog(1):$missing"; return 1; }
}
for p in ledscroll-sim gvn-sim marqueeview marquee-hook vboard; do
    [ "$p" != vboard ] || [ -d "$scratch/vboard-$host" ] || continue
    check "$p(1): every option of $p --help" every_option_documented "$p"
done
# The board names of --board's entry, from the page's source: each one a
# board ledscroll-sim knows, and, where it can list them, every board it
# knows among them.
page_boards() {
    sed -n '/^\*--board\*/,/^$/p' "$src/man/ledscroll-sim.1.scd" | tail -n +2 | tr '\n\t' '  ' |
        grep -o '\*[^*]*\*' | tr -d '*' | sed 's/  */ /g' | grep -v -- '^--' | sort -u
}
boards_known() {
    page_boards >"$scratch/boards"
    [ -s "$scratch/boards" ] || { echo "no board names found"; return 1; }
    while IFS= read -r board; do
        "$sim" --fast --no-view --board "$board" -- X 0 >/dev/null 2>&1 || { echo "unknown: $board"; return 1; }
    done <"$scratch/boards"
    if "$sim" --list-boards >"$scratch/listed" 2>/dev/null; then
        sort -u "$scratch/listed" | comm -23 - "$scratch/boards" | sed 's/^/not in the page: /' | grep . && return 1
    fi
    echo "$(wc -l <"$scratch/boards") boards"
}
check "ledscroll-sim(1): the boards it names are ledscroll-sim's" boards_known
# Each page has the sections a user looks for.
sections_present() {
    for p in ledscroll ledscroll-sim gvn gvn-sim marqueeview marquee-hook vboard; do
        [ "$p" != vboard ] || [ -d "$scratch/vboard-$host" ] || continue
        for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES ENVIRONMENT EXAMPLES; do
            page_of "$p" | grep -qx "\.SH $section" || { echo "$p(1) has no $section"; return 1; }
        done
    done
}
check "man pages: name, synopsis, description, exit status, files, environment, examples" sections_present

echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
