#!/bin/sh
# Builds the test's kernel modules for ARCH (arm64 or armhf) against the
# headers of Debian's kernel in CACHE, into OUT/ARCH/modules/: irq_sim,
# gpio-sim and i2c-stub from the kernel's own source (linux-source, with
# the two edits a module build of them needs) and the register-file I2C
# adapter of modules/. Also unpacks the kernel image there. Nothing is done
# again while OUT/ARCH/stamp is newer than its inputs.
#
#   build-modules.sh CACHE OUT ARCH
set -eu
cache=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
arch=$3
here=$(cd "$(dirname "$0")" && pwd)
abi=$(cat "$cache/abi")
case $arch in
arm64) flavour=arm64 karch=arm64 cross=aarch64-linux-gnu- ;;
armhf) flavour=armmp karch=arm cross=arm-linux-gnueabihf- ;;
*) echo "build-modules.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
release=$abi-$flavour
dir=$out/$arch
stamp=$dir/stamp
if [ -f "$stamp" ] && [ -z "$(find "$here/modules" "$0" -newer "$stamp" -print | head -n 1)" ]; then
    exit 0
fi
rm -rf "$dir"
mkdir -p "$dir/root" "$dir/image" "$dir/modules"

# The kernel's few files, once for both architectures.
src=$out/source
if [ ! -f "$src/stamp" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    dpkg-deb --fsys-tarfile "$cache"/linux-source-*_all.deb |
        tar -xO ./usr/src/linux-source-"$(echo "$abi" | cut -d. -f1-2)".tar.xz |
        tar -xJ -C "$src" --strip-components=1 --wildcards \
            '*/drivers/gpio/gpio-sim.c' '*/drivers/gpio/gpiolib.h' '*/kernel/irq/irq_sim.c' \
            '*/drivers/i2c/i2c-stub.c' '*/LICENSES/preferred/GPL-2.0'
    touch "$src/stamp"
fi

for deb in "$cache"/linux-headers-"$release"_*.deb "$cache"/linux-headers-"$abi"-common_*.deb \
    "$cache"/linux-kbuild-*_"$(dpkg --print-architecture)".deb; do
    dpkg-deb -x "$deb" "$dir/root"
done
dpkg-deb -x "$cache"/linux-image-"$release"_*.deb "$dir/image"
headers=$dir/root/usr/src/linux-headers-$release
# Its Makefile names the common tree by its installed, absolute path.
sed -i "s|^include /usr/src/|include $dir/root/usr/src/|" "$headers/Makefile"

build=$dir/build
mkdir -p "$build"
cp "$here/modules/Kbuild" "$here/modules/i2c-regfile.c" "$src/drivers/gpio/gpio-sim.c" \
    "$src/drivers/gpio/gpiolib.h" "$src/kernel/irq/irq_sim.c" "$src/drivers/i2c/i2c-stub.c" "$build/"
# irq_to_desc is not exported to modules; generic_handle_irq does the same
# for a mapped interrupt. A module needs its licence declared.
sed -i 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' "$build/irq_sim.c"
grep -q 'generic_handle_irq(irqnum)' "$build/irq_sim.c"
echo 'MODULE_LICENSE("GPL");' >>"$build/irq_sim.c"
# The host's modpost misreads the 32-bit of_device_id table; the device
# tree still binds the driver without it (only autoloading is lost).
sed -i '/^MODULE_DEVICE_TABLE(of, gpio_sim_of_match);$/d' "$build/gpio-sim.c"

if ! make -C "$headers" M="$build" ARCH="$karch" CROSS_COMPILE="$cross" \
    modules >"$dir/build.log" 2>&1; then
    echo "kernel: building the $arch modules failed; the log's last lines:" >&2
    tail -n 20 "$dir/build.log" >&2
    exit 1
fi
cp "$build"/*.ko "$dir/modules/"
kernel=$dir/image/lib/modules/$release/kernel
for m in fs/configfs/configfs.ko drivers/spi/spi-bitbang.ko drivers/spi/spi-gpio.ko drivers/i2c/i2c-dev.ko; do
    if [ -f "$kernel/$m" ]; then
        cp "$kernel/$m" "$dir/modules/"
    elif ! grep -q "/${m#*/}\$" "$dir/image/lib/modules/$release/modules.builtin"; then
        echo "kernel: $release has no $m" >&2
        exit 1
    fi
done
cp "$dir"/image/boot/vmlinuz-"$release" "$dir/vmlinuz"
rm -rf "$dir/image" "$dir/root"
touch "$stamp"
