#!/bin/sh
# Installs this machine's packages for real, in a throw-away Debian root
# made from the mirror with mmdebstrap in a temporary directory (variant
# minbase, as a container image has it), as a user would on a fresh system:
# dpkg -i, then apt for their dependencies (without recommends, so Depends
# alone must suffice). Each installed program is run
# there, the udev rules, the groups and the udev trigger are checked, then
# the packages are purged (and the dependencies apt brought with them) and
# nothing of them may be left. The same root also answers what the demo's
# package list would install on a fresh machine.
#
# Skipped, with the reason, where no such root can be made: not root, no
# mmdebstrap, not a Debian system, or the mirror out of reach. The logs go
# to LOGS (mmdebstrap's, apt's and each check's).
#
#   install-test.sh DIST LOGS
set -u
dist=$1 logs=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
arch=$(dpkg --print-architecture)
version=$(cd "$src" && dpkg-parsechangelog -SVersion)
packages="ledscroll ledscroll-sim marqueeview"
passed=0 failed=0 skipped=0
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

ok() { passed=$((passed + 1)); echo "ok   install: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL install: $1"; }
summary() {
    echo "install: $passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
    exit
}
skip_all() {
    skipped=$((skipped + 1))
    echo "SKIP install: $1"
    summary
}
# check NAME COMMAND...: one check; its output goes to the log, and is shown
# when it fails.
check() {
    name=$1; shift
    log=$logs/$(echo "$name" | tr -c 'A-Za-z0-9\n' '-').log
    if "$@" >"$log" 2>&1; then ok "$name"; else fail "$name"; sed 's/^/    /' "$log"; fi
}

[ "$(id -u)" -eq 0 ] || skip_all "not root: making a root with mmdebstrap and installing into it needs root"
command -v mmdebstrap >/dev/null || skip_all "no mmdebstrap (make setup installs it)"
command -v unshare >/dev/null || skip_all "no unshare (util-linux)"
suite=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || skip_all "not a Debian release with a code name: no suite to make the root from"
for p in $packages; do
    [ -f "$dist/${p}_${version}_$arch.deb" ] || skip_all "no $dist/${p}_${version}_$arch.deb (make package)"
done

work=$(mktemp -d /var/tmp/marquee-install.XXXXXX)
root=$work/root
# Every mount is made in a private namespace that ends with its command, so
# the root holds none when it is removed; the check only guards that.
cleanup() {
    if grep -q " $root[/ ]" /proc/self/mountinfo; then
        echo "install: $root still has mounts; left in place" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The mirror as this machine's apt has it (Debian's own file for it), so the
# root gets the same suite and updates as the packages were built against.
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mirror=/etc/apt/sources.list.d/debian.sources
elif grep -qs '^deb ' /etc/apt/sources.list; then
    mirror=/etc/apt/sources.list
fi
started=$(date +%s)
# shellcheck disable=SC2086
if ! mmdebstrap --variant=minbase --mode=root --skip=cleanup/apt/lists --logfile="$logs/mmdebstrap.log" \
    "$suite" "$root" $mirror >"$logs/mmdebstrap.out" 2>&1; then
    tail -n 5 "$logs/mmdebstrap.log" "$logs/mmdebstrap.out" | sed 's/^/    /'
    skip_all "mmdebstrap could not make a $suite root from the mirror (log: $logs/mmdebstrap.log)"
fi
echo "install: a fresh $suite root in $(($(date +%s) - started)) s"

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
files_of_root >"$work/before"

# The postinst asks udev to apply the rules where udev runs: a stand-in
# udevadm and control socket show what it asks.
mkdir -p "$root/usr/local/sbin" "$root/run/udev"
cat >"$root/usr/local/sbin/udevadm" <<'EOF'
#!/bin/sh
echo "$*" >>/run/udevadm-calls
EOF
chmod 0755 "$root/usr/local/sbin/udevadm"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$root/run/udev/control"

mkdir -p "$root/tmp/debs"
for p in $packages; do cp "$dist/${p}_${version}_$arch.deb" "$root/tmp/debs/"; done
cp "$src/tests/cross/viewer_start.sh" "$root/tmp/viewer_start.sh"

# dpkg -i leaves marqueeview unconfigured for want of Qt; apt brings it.
installed() {
    in_root sh -c 'dpkg -i /tmp/debs/*.deb; apt-get -f install -y -q --no-install-recommends -o Dpkg::Use-Pty=0' &&
        for p in $packages; do
            in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' "$p" | grep -x "$p $version install ok installed" ||
                { echo "$p is not installed"; return 1; }
        done
}
started=$(date +%s)
check "dpkg -i, then apt-get -f install for the dependencies" installed
echo "install: installed in $(($(date +%s) - started)) s (apt's output: $logs/dpkg-i--then-apt-get--f-install-for-the-dependencies.log)"

rules_installed() {
    cmp "$src/debian/ledscroll.udev" "$root/usr/lib/udev/rules.d/60-ledscroll.rules" &&
        in_root dpkg -S /usr/lib/udev/rules.d/60-ledscroll.rules | grep -x 'ledscroll: /usr/lib/udev/rules.d/60-ledscroll.rules'
}
check "the udev rules in /usr/lib/udev/rules.d" rules_installed

# groups_are_system: spi and gpio exist, as system groups.
groups_are_system() {
    for group in spi gpio; do
        gid=$(in_root getent group "$group" | cut -d: -f3)
        echo "$group: ${gid:-missing}"
        [ -n "$gid" ] && [ "$gid" -lt 1000 ] || return 1
    done
}
check "groups spi and gpio, system groups" groups_are_system

udev_asked() {
    printf '%s\n' "control --reload-rules" "trigger --action=add --subsystem-match=spidev --subsystem-match=gpio" |
        diff - "$root/run/udevadm-calls"
}
check "udev asked to reload the rules and apply them" udev_asked

man_pages() {
    for p in $packages; do
        in_root dpkg -L "$p" | grep -x "/usr/share/man/man1/$p.1.gz" || { echo "no man page for $p"; return 1; }
        gzip -t "$root/usr/share/man/man1/$p.1.gz" || return 1
    done
}
check "a man page for each program" man_pages

# The programs, as installed. ledscroll finds no board here: no
# /run/machine.id, no device tree.
ledscroll_without_board() {
    in_root ledscroll HELLO >"$work/out" 2>"$work/err"
    status=$?
    cat "$work/out" "$work/err"
    [ $status -eq 1 ] &&
        printf 'Sending HELLO...\nProblem initializing max7219\n' | cmp - "$work/out" &&
        printf 'Unrecognized board type, aborting...\nError initializing Gorvane library\n' | cmp - "$work/err"
}
check "ledscroll reports the missing board" ledscroll_without_board

sim_scrolls() {
    in_root ledscroll-sim --fast -- HI >"$work/out" 2>"$work/err"
    status=$?
    cat "$work/out" "$work/err"
    [ $status -eq 0 ] && printf 'Sending HI...\n' | cmp - "$work/out" && [ ! -s "$work/err" ]
}
check "ledscroll-sim --fast -- HI scrolls" sim_scrolls

gvn_without_board() {
    in_root gvn info >"$work/out" 2>"$work/err"
    status=$?
    cat "$work/out" "$work/err"
    [ $status -eq 1 ] && [ ! -s "$work/out" ] &&
        printf 'Unrecognized board type, aborting...\n' | cmp - "$work/err"
}
check "gvn reports the missing board" gvn_without_board

gvn_sim_reads_a_register() {
    in_root gvn-sim --i2c-device 1:0x48:0A0B0C -- i2c get 1 0x48 0x01 >"$work/out" 2>"$work/err"
    status=$?
    cat "$work/out" "$work/err"
    [ $status -eq 0 ] && printf '0x0b\n' | cmp - "$work/out" && [ ! -s "$work/err" ]
}
check "gvn-sim reads an I2C register" gvn_sim_reads_a_register

viewer_usage() {
    in_root env QT_QPA_PLATFORM=offscreen marqueeview >"$work/out" 2>"$work/err" </dev/null
    status=$?
    cat "$work/out" "$work/err"
    [ $status -eq 2 ] && grep -qi '^usage: marqueeview' "$work/err"
}
check "marqueeview without a path prints its usage and exits 2" viewer_usage
check "marqueeview plays a GIF, then the still (Depends suffice)" in_root sh /tmp/viewer_start.sh env /usr/bin/marqueeview

# What make demo would install on a fresh machine: a compiler and CMake,
# none of the test suites' heavy packages.
demo_is_lean() {
    list=$(grep -v '^[[:space:]]*#' "$src/tools/debian-packages-demo.txt")
    # shellcheck disable=SC2086
    in_root apt-get install -s -q --no-install-recommends $list >"$work/plan" || return 1
    sed -n 's/^Inst \([^ ]*\).*/\1/p' "$work/plan" >"$work/inst"
    echo "$(wc -l <"$work/inst") packages: $(tr '\n' ' ' <"$work/inst")"
    ! grep -E '^(libqt5|qt|qml-module|clang|libclang|llvm|libllvm|valgrind|libgl1|mesa|xvfb|xserver)' "$work/inst"
}
check "make demo's packages bring no Qt, clang, LLVM, valgrind or X server" demo_is_lean

# Purge, then take the dependencies apt brought away too: the root must be
# as it was. The groups stay, as Debian leaves system groups: files may
# still be owned by them.
for p in $packages; do in_root dpkg -L "$p"; done 2>/dev/null | sort -u >"$work/owned"
purged() {
    in_root apt-get purge -y -q -o Dpkg::Use-Pty=0 $packages &&
        in_root apt-get autoremove --purge -y -q -o Dpkg::Use-Pty=0 &&
        for p in $packages; do
            if in_root dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q .; then
                echo "dpkg still knows $p"; return 1
            fi
        done
}
check "purged, with the dependencies apt brought" purged
nothing_left() {
    left=""
    while IFS= read -r path; do
        [ -d "$root$path" ] && continue    # a directory other packages share
        [ -e "$root$path" ] || [ -L "$root$path" ] && left="$left $path"
    done <"$work/owned"
    for p in $packages; do [ -e "$root/usr/share/doc/$p" ] && left="$left /usr/share/doc/$p"; done
    [ -z "$left" ] || { echo "left:$left"; return 1; }
    rm -f "$root/usr/local/sbin/udevadm"
    files_of_root >"$work/after"
    diff "$work/before" "$work/after"
}
check "nothing left: the root's files as before the install" nothing_left
groups_kept() { in_root getent group spi gpio; }
check "groups spi and gpio kept" groups_kept

summary
