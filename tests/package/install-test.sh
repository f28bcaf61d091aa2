#!/bin/sh
# Installs this machine's packages for real, in throw-away Debian roots made
# from the mirror with mmdebstrap in a temporary directory (variant minbase,
# as a container image has it, with make and git as a user adds them), as a
# user would on a fresh system: dpkg -i, then apt for their dependencies
# (without recommends, so Depends alone must suffice). Each installed
# program is run there, the udev rules, the groups and the udev trigger are
# checked, then the packages are purged (and the dependencies apt brought
# with them) and nothing of them may be left. In the root thus left as
# fresh as it was, a clone of the source tree's committed HEAD runs make
# demo: its set-up must bring all the demo builds with.
#
# On amd64 the installed vboard serves the board to the installed ledscroll,
# once for a shell and once for the RetroPie hooks marquee-hook installs.
#
# One root for each of SUITES (default: Debian 12 and 13, the releases the
# packages are to install on), its sources the machine's own with the
# release's code name put in. A root the mirror cannot give is skipped
# alone, with the reason; everything is, where no root can be made at all:
# not root, no mmdebstrap or git, not a Debian system. The logs go to
# LOGS/SUITE (mmdebstrap's, apt's and each check's).
#
#   install-test.sh DIST LOGS
set -u
dist=$1 logs=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
arch=$(dpkg --print-architecture)
version=$(cd "$src" && dpkg-parsechangelog -SVersion)
packages="ledscroll ledscroll-sim marqueeview"
# vboard (libfuse3) is packaged on amd64 alone.
[ "$arch" != amd64 ] || packages="$packages vboard"
all_packages=$packages
suites=${SUITES:-bookworm trixie}
jobs=${JOBS:-4}
passed=0 failed=0 skipped=0
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

ok() { passed=$((passed + 1)); echo "ok   install: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL install: $1"; }
skip() { skipped=$((skipped + 1)); echo "SKIP install: $1"; }
summary() {
    echo "install: $passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
    exit
}
skip_all() { skip "$1"; summary; }
# check NAME COMMAND...: one check of the root of $suite; its output goes to
# the log, and is shown when it fails.
check() {
    name="$suite: $1"
    log=$logs/$suite/$(echo "$1" | tr -c 'A-Za-z0-9\n' '-').log
    shift
    if "$@" >"$log" 2>&1; then ok "$name"; else fail "$name"; sed 's/^/    /' "$log"; fi
}

[ "$(id -u)" -eq 0 ] || skip_all "not root: making a root with mmdebstrap and installing into it needs root"
command -v mmdebstrap >/dev/null || skip_all "no mmdebstrap (make setup installs it)"
command -v unshare >/dev/null || skip_all "no unshare (util-linux)"
command -v git >/dev/null || skip_all "no git: the demo runs in a clone of the source tree"
here_suite=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[ -n "$here_suite" ] || skip_all "not a Debian release with a code name: no sources to make the roots from"
for p in $packages; do
    [ -f "$dist/${p}_${version}_$arch.deb" ] || skip_all "no $dist/${p}_${version}_$arch.deb (make package)"
done

top=$(mktemp -d /var/tmp/marquee-install.XXXXXX)
# Every mount is made in a private namespace that ends with its command, so
# the roots hold none when they are removed; the check only guards that.
cleanup() {
    if grep -q " $top/" /proc/self/mountinfo; then
        echo "install: $top still has mounts; left in place" >&2
    else
        rm -rf "$top"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The mirror as this machine's apt has it (Debian's own file for it), so a
# root of this release gets the same suite and updates as the packages were
# built against; another release's sources are the same with its code name
# (its -updates and -security suites with it).
here_sources=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    here_sources=/etc/apt/sources.list.d/debian.sources
elif grep -qs '^deb ' /etc/apt/sources.list; then
    here_sources=/etc/apt/sources.list
fi
# sources_for SUITE: the sources file for SUITE's root (none: mmdebstrap's
# default mirror).
sources_for() {
    if [ -z "$here_sources" ] || [ "$1" = "$here_suite" ]; then
        echo "$here_sources"
        return
    fi
    file=$top/$1.${here_sources##*.}
    sed "s/\b$here_suite\b/$1/g" "$here_sources" >"$file"
    echo "$file"
}

# in_root COMMAND...: runs COMMAND in the root, with its own /proc, a clean
# environment and no /sys (so no board's GPIO lines or device tree are in
# sight). The root is a mount point of its own, so that unshare works
# inside it too.
in_root() {
    unshare --mount --pid --fork --propagation private sh -c '
        root=$1; shift
        mount --bind "$root" "$root" && mount -t proc proc "$root/proc" || exit 125
        exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"' sh "$root" "$@"
}
# files_of_root: every path in the root outside what changes anyway (the
# package manager's own state, caches, logs, /tmp, /run, /proc), and but
# the backups of the group files that adding the groups writes.
files_of_root() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./run -o -path ./tmp -o -path ./dev \
        -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/dpkg -o -path ./var/lib/apt \
        -o -path ./root -o -path ./etc/group- -o -path ./etc/gshadow- \) -prune -o -print | sort)
}

# make_root: a fresh minbase root of $suite in $root, with make and git as
# a user adds them to clone and build.
make_root() {
    sources=$(sources_for "$suite")
    # shellcheck disable=SC2086
    mmdebstrap --variant=minbase --mode=root --include=make,git --skip=cleanup/apt/lists \
        --logfile="$logs/$suite/mmdebstrap.log" "$suite" "$root" $sources >"$logs/$suite/mmdebstrap.out" 2>&1
}

# in_root, files_of_root and the checks below work on the root of $suite
# ($root) and keep their scratch files in $work.
install_checks() {
    files_of_root >"$work/before"
    in_root dpkg-query -W -f='${Package}\n' | sort >"$work/packages-fresh"

    # The postinst asks udev to apply the rules where udev runs: a stand-in
    # udevadm and control socket show what it asks. The stand-in sits where
    # udev puts its own, since apt runs dpkg with a PATH of its own (Debian
    # 13's apt without /usr/local).
    mkdir -p "$root/run/udev"
    cat >"$root/usr/bin/udevadm" <<'EOF'
#!/bin/sh
echo "$*" >>/run/udevadm-calls
EOF
    chmod 0755 "$root/usr/bin/udevadm"
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$root/run/udev/control"

    mkdir -p "$root/tmp/debs"
    for p in $packages; do cp "$dist/${p}_${version}_$arch.deb" "$root/tmp/debs/"; done
    cp "$src/tests/cross/viewer_start.sh" "$root/tmp/viewer_start.sh"
    cp "$src/tests/package/hooks_scroll.sh" "$root/tmp/hooks_scroll.sh"

    started=$(date +%s)
    check "dpkg -i, then apt-get -f install for the dependencies" installed
    echo "install: $suite: installed in $(($(date +%s) - started)) s (apt's output: $log)"
    check "the udev rules in /usr/lib/udev/rules.d" rules_installed
    check "groups spi and gpio, system groups" groups_are_system
    check "udev asked to reload the rules and apply them" udev_asked
    check "a man page for each program" man_pages
    check "ledscroll reports the missing board" ledscroll_without_board
    check "ledscroll-sim --fast -- HI scrolls" sim_scrolls
    check "gvn reports the missing board" gvn_without_board
    check "gvn-sim reads an I2C register" gvn_sim_reads_a_register
    check "marqueeview without a path prints its usage and exits 2" viewer_usage
    check "marqueeview plays a GIF, then the still (Depends suffice)" in_root sh /tmp/viewer_start.sh env /usr/bin/marqueeview
    case " $packages " in
    *" vboard "*)
        check "vboard runs a shell on the board's files (Depends suffice)" vboard_runs
        check "the installed RetroPie hooks start the scroll on vboard and end it dark" hooks_scroll
        ;;
    esac

    # Purge, then take the dependencies apt brought away too: the root must
    # be as it was. The groups stay, as Debian leaves system groups: files
    # may still be owned by them.
    for p in $packages; do in_root dpkg -L "$p"; done 2>/dev/null | sort -u >"$work/owned"
    check "purged, with the dependencies apt brought" purged
    check "nothing left: the root's files as before the install" nothing_left
    check "groups spi and gpio kept" groups_kept
}

# dpkg -i leaves marqueeview unconfigured for want of Qt; apt brings it.
installed() {
    in_root sh -c 'dpkg -i /tmp/debs/*.deb; apt-get -f install -y -q --no-install-recommends -o Dpkg::Use-Pty=0' &&
        for p in $packages; do
            in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' "$p" | grep -x "$p $version install ok installed" ||
                { echo "$p is not installed"; return 1; }
        done
}
rules_installed() {
    cmp "$src/debian/ledscroll.udev" "$root/usr/lib/udev/rules.d/60-ledscroll.rules" &&
        in_root dpkg -S /usr/lib/udev/rules.d/60-ledscroll.rules | grep -x 'ledscroll: /usr/lib/udev/rules.d/60-ledscroll.rules'
}
# groups_are_system: spi and gpio exist, as system groups.
groups_are_system() {
    for group in spi gpio; do
        gid=$(in_root getent group "$group" | cut -d: -f3)
        echo "$group: ${gid:-missing}"
        [ -n "$gid" ] && [ "$gid" -lt 1000 ] || return 1
    done
}
udev_asked() {
    printf '%s\n' "control --reload-rules" "trigger --action=add --subsystem-match=spidev --subsystem-match=gpio" |
        diff - "$root/run/udevadm-calls"
}
man_pages() {
    for p in $packages; do
        in_root dpkg -L "$p" | grep -x "/usr/share/man/man1/$p.1.gz" || { echo "no man page for $p"; return 1; }
        gzip -t "$root/usr/share/man/man1/$p.1.gz" || return 1
    done
}
# run_in_root COMMAND...: COMMAND in the root, its output in $work/out and
# $work/err and shown, its status in $status.
run_in_root() {
    in_root "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    cat "$work/out" "$work/err"
}
# The programs, as installed. ledscroll finds no board here: no
# /run/machine.id, no device tree.
ledscroll_without_board() {
    run_in_root ledscroll HELLO
    [ $status -eq 1 ] &&
        printf 'Sending HELLO...\nProblem initializing max7219\n' | cmp - "$work/out" &&
        printf 'Unrecognized board type, aborting...\nError initializing Gorvane library\n' | cmp - "$work/err"
}
sim_scrolls() {
    run_in_root ledscroll-sim --fast -- HI
    [ $status -eq 0 ] && printf 'Sending HI...\n' | cmp - "$work/out" && [ ! -s "$work/err" ]
}
gvn_without_board() {
    run_in_root gvn info
    [ $status -eq 1 ] && [ ! -s "$work/out" ] &&
        printf 'Unrecognized board type, aborting...\n' | cmp - "$work/err"
}
gvn_sim_reads_a_register() {
    run_in_root gvn-sim --i2c-device 1:0x48:0A0B0C -- i2c get 1 0x48 0x01
    [ $status -eq 0 ] && printf '0x0b\n' | cmp - "$work/out" && [ ! -s "$work/err" ]
}
# in_vboard COMMAND...: the installed vboard runs COMMAND in the root, with
# this machine's /dev/fuse and a sysfs there (in the namespace of the run
# alone).
in_vboard() {
    unshare --mount --pid --fork --propagation private sh -c '
        root=$1
        shift
        mount --bind "$root" "$root" && mount -t proc proc "$root/proc" &&
            { [ -e "$root/dev/fuse" ] || touch "$root/dev/fuse"; } &&
            mount --bind /dev/fuse "$root/dev/fuse" && mount -t sysfs sysfs "$root/sys" || exit 125
        exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
            vboard --no-view -- "$@"' \
        sh "$root" "$@" </dev/null
}
# vboard as installed: a shell exports a line and reads the board's name.
vboard_runs() {
    [ -c /dev/fuse ] || { echo "not run: no /dev/fuse on this machine"; return 0; }
    in_vboard sh -c "echo 8 > /sys/class/gpio/export && cat /run/machine.id /sys/class/gpio/gpio8/direction" \
        >"$work/out" 2>"$work/err"
    status=$?
    cat "$work/out" "$work/err"
    [ $status -eq 0 ] && printf 'Raspberry Piin\n' | cmp - "$work/out" && [ ! -s "$work/err" ]
}
# The hooks as installed (tests/package/hooks_scroll.sh), with the
# installed ledscroll on vboard.
hooks_scroll() {
    [ -c /dev/fuse ] || { echo "not run: no /dev/fuse on this machine"; return 0; }
    in_vboard sh /tmp/hooks_scroll.sh /usr/share/ledscroll/hooks /tmp
}
viewer_usage() {
    run_in_root env QT_QPA_PLATFORM=offscreen marqueeview
    [ $status -eq 2 ] && grep -qi '^usage: marqueeview' "$work/err"
}
# apt keeps what the fresh root names as an alternative in a dependency
# (Debian 13's apt depends on "base-passwd | adduser", so the adduser that
# ledscroll brought stays): such a package must be one the root refers to,
# and is then purged as a user would.
purged() {
    in_root apt-get purge -y -q -o Dpkg::Use-Pty=0 $packages &&
        in_root apt-get autoremove --purge -y -q -o Dpkg::Use-Pty=0 || return 1
    kept=$(in_root dpkg-query -W -f='${Package}\n' | sort | comm -13 "$work/packages-fresh" -)
    for p in $kept; do
        by=$(in_root apt-cache rdepends --installed "$p" | sed '1,2d; s/^[ |]*//' | grep -Fxf "$work/packages-fresh" | tr '\n' ' ')
        echo "kept by apt: $p, named by the fresh root's $by"
        [ -n "$by" ] || return 1
    done
    # shellcheck disable=SC2086
    [ -z "$kept" ] || in_root apt-get purge -y -q -o Dpkg::Use-Pty=0 $kept || return 1
    for p in $packages; do
        if in_root dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q .; then
            echo "dpkg still knows $p"; return 1
        fi
    done
}
nothing_left() {
    left=""
    while IFS= read -r path; do
        [ -d "$root$path" ] && continue    # a directory other packages share
        [ -e "$root$path" ] || [ -L "$root$path" ] && left="$left $path"
    done <"$work/owned"
    for p in $packages; do [ -e "$root/usr/share/doc/$p" ] && left="$left /usr/share/doc/$p"; done
    [ -z "$left" ] || { echo "left:$left"; return 1; }
    rm -f "$root/usr/bin/udevadm"
    files_of_root >"$work/after"
    diff "$work/before" "$work/after"
}
groups_kept() { in_root getent group spi gpio; }

# make demo as a user runs it on a fresh machine, in the root the purge left
# as fresh as it was: in a clone of the tree's committed HEAD (so files not
# committed cannot help), with only make and git installed and apt reaching
# the mirror. Whatever its configure and build need must come from the
# demo's package list.
demo_checks() {
    demo_list=$(grep -v '^[[:space:]]*#' "$src/tools/debian-packages-demo.txt")
    in_root dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before"
    # The set-up's two steps, naming the packages the root lacks.
    missing=""
    for pkg in $demo_list; do grep -qx "$pkg" "$work/packages-before" || missing="$missing $pkg"; done
    printf 'setup: %s (log: build/setup.log)\n' "updating the package lists" "installing$missing" >"$work/steps"

    started=$(date +%s)
    check "make demo in a fresh clone" demo_runs
    echo "install: $suite: make demo in $(($(date +%s) - started)) s (its output: $log)"
    check "make demo's set-up steps" demo_set_up
    check "make demo's set-up counts the packages it installs" demo_counts_packages
    check "make demo's configure names vboard as left out" demo_leaves_vboard_out
    check "make demo draws the panel" demo_draws_the_panel
    check "make demo installs no Qt, clang, LLVM, valgrind or X server" demo_is_lean
    check "the demo's ledscroll-sim --gif writes a GIF" demo_gif
}
demo_runs() {
    git clone -q "$src" "$root/root/marquee" &&
        git -C "$root/root/marquee" log -1 --format='clone of %H' &&
        [ "$(git -C "$root/root/marquee" rev-parse HEAD)" = "$(git -C "$src" rev-parse HEAD)" ] || return 1
    in_root sh -c "cd /root/marquee && make demo JOBS=$jobs" >"$work/demo.out" 2>"$work/demo.err" </dev/null
    status=$?
    cat "$work/demo.out" "$work/demo.err"
    [ $status -eq 0 ]
}
demo_set_up() { grep '^setup: ' "$work/demo.out" | diff "$work/steps" -; }
# In a log, each phase of apt's install ends on its whole count, and the
# packages set up are the ones the root has gained.
demo_counts_packages() {
    grep '^  [a-z ]*: [0-9]* of [0-9]* packages$' "$work/demo.out"
    for phase in downloading unpacking "setting up"; do
        grep "^  $phase: " "$work/demo.out" | tail -n 1 | grep -qx "  $phase: \([0-9]*\) of \1 packages" ||
            { echo "no whole count of $phase"; return 1; }
    done
    gained=$(in_root dpkg-query -W -f='${Package}\n' | sort | comm -13 "$work/packages-before" - | wc -l)
    grep "^  setting up: " "$work/demo.out" | tail -n 1 | grep -qx "  setting up: $gained of $gained packages" ||
        { echo "the root gained $gained packages"; return 1; }
}
demo_leaves_vboard_out() {
    grep -x 'vboard: not built (needs libfuse3-dev and pkg-config; make setup installs them)' "$work/demo.err"
}
# ledscroll-sim --view draws frames of 8 rows, each of the 4 modules 8 LEDs
# ("●" lit, "·" dark) and a blank: whole frames, and some LEDs lit.
demo_draws_the_panel() {
    sed 's/\x1b\[[0-9;]*[A-Za-z]//g; s/●/#/g; s/·/./g' "$work/demo.out" >"$work/panel"
    grep -x 'Sending HELLO, WORLD!\.\.\.' "$work/panel" || return 1
    rows=$(grep -cE '^  ([#.]{8} ){4}$' "$work/panel")
    lit=$(grep -E '^  ([#.]{8} ){4}$' "$work/panel" | grep -c '#')
    echo "$rows rows drawn, $lit of them with LEDs lit"
    [ "$rows" -ge 8 ] && [ $((rows % 8)) -eq 0 ] && [ "$lit" -ge 1 ]
}
demo_is_lean() {
    in_root dpkg-query -W -f='${Package}\n' | sort | comm -13 "$work/packages-before" - >"$work/inst"
    echo "$(wc -l <"$work/inst") packages: $(tr '\n' ' ' <"$work/inst")"
    grep -h '^Need to get' "$root/root/marquee/build/setup.log"
    [ -s "$work/inst" ] &&
        ! grep -E '^(libqt5|qt|qml-module|clang|libclang|llvm|libllvm|valgrind|libgl1|mesa|xvfb|xserver|libfuse)' "$work/inst"
}
demo_gif() {
    run_in_root /root/marquee/build/bin/ledscroll-sim --fast --no-view --gif /tmp/hello.gif -- HI 1
    [ $status -eq 0 ] && head -c 6 "$root/tmp/hello.gif" | grep -x GIF89a
}

for suite in $suites; do
    work=$top/$suite root=$top/$suite/root
    mkdir -p "$work" "$logs/$suite"
    began=$(date +%s)
    if ! make_root; then
        tail -n 5 "$logs/$suite/mmdebstrap.log" "$logs/$suite/mmdebstrap.out" | sed 's/^/    /'
        skip "$suite: mmdebstrap could not make a $suite root from the mirror (log: $logs/$suite/mmdebstrap.log)"
        continue
    fi
    echo "install: $suite: a fresh root in $(($(date +%s) - began)) s"
    # vboard is built against this machine's libfuse3: a release without
    # that library (Debian 13 has libfuse3-4 for libfuse3-3) cannot take it.
    packages=$all_packages
    case " $packages " in
    *" vboard "*)
        fuse=$(dpkg-deb -f "$dist/vboard_${version}_$arch.deb" Depends | tr ',' '\n' | sed -n 's/^ *\(libfuse3-[0-9]*\).*/\1/p')
        if [ -n "$fuse" ] && ! in_root apt-cache show "$fuse" >/dev/null 2>&1; then
            skip "$suite: vboard: it depends on $fuse, which $suite does not have"
            packages=$(echo "$packages" | sed 's/ vboard//')
        fi
        ;;
    esac
    install_checks
    demo_checks
    echo "install: $suite: $(($(date +%s) - began)) s in all"
    # Each root goes when done with, so that only one takes room at a time.
    grep -q " ${root}[/ ]" /proc/self/mountinfo || rm -rf "$root"
done

summary
