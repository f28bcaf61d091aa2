#!/bin/bash
# make test-kernel: the packaged ledscroll and gvn of arm64 and armhf on
# Debian's own kernel of each under QEMU (TCG), against gpio-sim, spi-gpio
# with spidev, i2c-stub and the register-file adapter; each case's result
# compared with ledscroll-sim's for the same case, or checked in the guest.
# One line per case, then "N passed, N failed".
#
#   run.sh [--case NAME] [--shell] BUILD DIST [ARCH...]
#
# BUILD is the native build tree (ledscroll-sim, vboard, kernel_chain_frames;
# downloads and modules are cached in BUILD/kernel/), DIST holds the .debs.
# --case runs only the named case(s) (a shell pattern); --shell gives a shell
# on the guest's console after the cases instead of powering off.
set -u
only='*' shell=
while [ $# -gt 0 ]; do
    case $1 in
    --case) only=$2; shift 2 ;;
    --shell) shell=1; shift ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: run.sh [--case NAME] [--shell] BUILD DIST [ARCH...]" >&2; exit 2; }
build=$(cd "$1" && pwd) dist=$(cd "$2" && pwd)
shift 2
archs=${*:-arm64 armhf}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
work=$build/kernel
cache=$work/cache
sim=$build/bin/ledscroll-sim frames=$build/bin/kernel_chain_frames
mkdir -p "$work/run"
# The table of this run: a case belongs to the boot its boot= key names.
table=$work/run/cases.sh
cat "$here/cases.sh" >"$table"

for tool in qemu-system-aarch64 qemu-system-arm dtc cpio; do
    command -v $tool >/dev/null || { echo "kernel: $tool is missing (make setup installs it)" >&2; exit 1; }
done
for f in "$sim" "$frames" "$build/bin/vboard"; do
    [ -x "$f" ] || { echo "kernel: $f is missing (build the native tree first)" >&2; exit 1; }
done

echo "kernel: Debian's kernel packages into $cache (downloaded once)"
abi=$(sh "$here/fetch.sh" "$cache" | tail -n 1) || exit 1
for arch in $archs; do
    sh "$here/build-modules.sh" "$cache" "$work" "$arch" || exit 1
done

# The guest's pulse generator for the IR cases, static, for each architecture.
for arch in $archs; do
    out=$work/$arch/pulses
    [ "$out" -nt "$here/guest/pulses.cpp" ] && continue
    case $arch in arm64) cxx=aarch64-linux-gnu-g++ ;; armhf) cxx=arm-linux-gnueabihf-g++ ;; esac
    $cxx -std=c++17 -O2 -Wall -Wextra -Werror -Wno-psabi -static -o "$out" "$here/guest/pulses.cpp" || exit 1
done

qemu_of() {
    case $1 in
    arm64) echo "qemu-system-aarch64 -M virt -cpu cortex-a53" ;;
    armhf) echo "qemu-system-arm -M virt -cpu cortex-a15" ;;
    esac
}
# The guest's clock is its instruction count: one instruction a nanosecond,
# idle time skipped (sleep=off). What a guest times (IR intervals, sleeps,
# timeouts) is then the same however busy or fast the host is.
QEMU_OPTS="-m 512 -smp 1 -nic none -no-reboot -icount shift=0,sleep=off"

# The boots the table names, each with its device-tree model ("" keeps
# QEMU's) and the device-tree fragments of its own (dts=FILE, in this folder).
boots() { sed -n 's/^boot \([a-z0-9-]*\).*/\1/p' "$table"; }
boot_model() { sed -n "s/^boot $1 .*model=\"\\([^\"]*\\)\".*/\\1/p" "$table"; }
boot_dts() { sed -n "s/^boot $1 .*dts=\\([^ ]*\\).*/\\1/p" "$table"; }

# make_boot ARCH BOOT DIR: the device tree and initramfs of one boot.
make_boot() {
    local arch=$1 boot=$2 dir=$3 model root
    mkdir -p "$dir"
    # shellcheck disable=SC2046
    $(qemu_of "$arch") $QEMU_OPTS -display none -machine dumpdtb="$dir/virt.dtb" >/dev/null 2>&1
    model=$(boot_model "$boot")
    {
        dtc -q -I dtb -O dts "$dir/virt.dtb"
        cat "$here/dt-fragment.dtsi"
        [ -n "$model" ] && printf '/ { model = "%s"; };\n' "$model"
        for f in $(boot_dts "$boot"); do cat "$here/$f"; done
    } >"$dir/board.dts"
    dtc -q -I dts -O dtb -o "$dir/board.dtb" "$dir/board.dts" || return 1
    root=$dir/root
    rm -rf "$root"
    mkdir -p "$root"/{bin,usr/bin,modules,proc,sys,dev,run,etc,tmp}
    dpkg-deb --fsys-tarfile "$cache"/busybox-static_*_"$arch".deb | tar -xO ./bin/busybox >"$root/bin/busybox"
    chmod 755 "$root/bin/busybox"
    deb=$(ls "$dist"/ledscroll_*_"$arch".deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "kernel: no ledscroll package for $arch in $dist (make package)" >&2; return 1; }
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$root" ./usr/bin/ledscroll ./usr/bin/gvn
    cp "$work/$arch"/modules/*.ko "$root/modules/"
    cp "$work/$arch/pulses" "$root/usr/bin/"
    cp "$here/guest/init" "$here/guest/lib.sh" "$table" "$here/sysfs-transcript.sh" "$root/"
    chmod 755 "$root/init"
    echo "$boot" >"$root/boot-name"
    echo "$arch" >"$root/arch-name"
    echo "$only" >"$root/only"
    [ -n "$shell" ] && : >"$root/shell"
    (cd "$root" && find . | cpio -o -H newc --quiet) >"$dir/initrd.cpio"
}

# run_boot ARCH BOOT DIR: boots it; the console goes to DIR/console.log.
run_boot() {
    local arch=$1 dir=$3
    local kernel=$work/$arch/vmlinuz
    if [ -n "$shell" ]; then
        # shellcheck disable=SC2046
        $(qemu_of "$arch") $QEMU_OPTS -nographic -kernel "$kernel" -initrd "$dir/initrd.cpio" -dtb "$dir/board.dtb" \
            -append "console=ttyAMA0 loglevel=1 panic=-1"
        return
    fi
    # shellcheck disable=SC2046
    # The console straight to a file, so that it can be followed as it comes.
    rm -f "$dir/console.raw"
    timeout 900 $(qemu_of "$arch") $QEMU_OPTS -display none -monitor none -serial file:"$dir/console.raw" \
        -kernel "$kernel" -initrd "$dir/initrd.cpio" -dtb "$dir/board.dtb" \
        -append "console=ttyAMA0 loglevel=1 panic=-1" </dev/null >"$dir/qemu.log" 2>&1
    tr -d '\r' <"$dir/console.raw" >"$dir/console.log"
}

start=$(date +%s)
pids=()
for arch in $archs; do
    for boot in $(boots); do
        dir=$work/run/$arch-$boot
        make_boot "$arch" "$boot" "$dir" || exit 1
    done
done
if [ -n "$shell" ]; then
    for arch in $archs; do
        run_boot "$arch" "$(boots | head -n 1)" "$work/run/$arch-$(boots | head -n 1)"
    done
    exit 0
fi
# Every boot at once: each QEMU is one thread (-smp 1).
for arch in $archs; do
    for boot in $(boots); do
        run_boot "$arch" "$boot" "$work/run/$arch-$boot" &
        pids+=($!)
    done
done
wait "${pids[@]}"

. "$here/compare.sh"
passed=0 failed=0
for arch in $archs; do
    for boot in $(boots); do
        dir=$work/run/$arch-$boot
        if ! grep -q '^@@done' "$dir/console.log"; then
            echo "FAIL $arch boot $boot: the guest did not finish; its console's last lines:"
            tail -n 15 "$dir/console.log" | sed 's/^/    /'
            failed=$((failed + 1))
        fi
        compare_boot "$arch" "$boot" "$dir"
    done
done
echo "kernel: $(($(date +%s) - start)) s for the boots and comparisons"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
