#!/bin/sh
# Builds the Debian packages from the native build tree and the cross build
# trees, one ARCH=TREE each (arm64=build-arm64 armhf=build-armhf):
#   DIST/ledscroll_VERSION_ARCH.deb     the static ledscroll, for each ARCH
#   DIST/marqueeview_VERSION_ARCH.deb   the viewer, cross-built, for each ARCH
#   DIST/marqueeview_VERSION_amd64.deb  the viewer, native (this machine's
#                                       architecture)
# VERSION is the project's CMake version. Each package is staged in a tree and
# built with dpkg-deb, owned by root. MAINTAINER overrides the Maintainer field.
#
#   build-debs.sh NATIVE-BUILD DIST ARCH=CROSS-BUILD...
set -eu
native=$1 dist=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
maintainer=${MAINTAINER:-"Marquee maintainers <marquee@example.org>"}

version_of() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}
version=$(version_of "$native")
[ -n "$version" ] || { echo "build-debs: no project version in $native/CMakeCache.txt" >&2; exit 1; }
for cross in "$@"; do
    arch=${cross%%=*} tree=${cross#*=}
    [ "$arch" != "$cross" ] || { echo "build-debs: $cross is not ARCH=CROSS-BUILD" >&2; exit 2; }
    [ "$(version_of "$tree")" = "$version" ] || {
        echo "build-debs: $tree is not at version $version; rebuild it (make $arch)" >&2; exit 1; }
done

host=$(dpkg --print-architecture)
# triplet_of ARCH: the GNU triplet of a Debian architecture, its cross tools'
# prefix.
triplet_of() { dpkg-architecture -a "$1" -qDEB_HOST_GNU_TYPE 2>/dev/null; }

mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# stage_common ROOT PACKAGE: the documentation every package carries.
stage_common() {
    install -d -m 0755 "$1/DEBIAN" "$1/usr/bin" "$1/usr/share/doc/$2"
    install -m 0644 "$src/README.md" "$1/usr/share/doc/$2/README.md"
    install -m 0644 "$src/packaging/copyright" "$1/usr/share/doc/$2/copyright"
}

# build_deb ROOT PACKAGE ARCH SECTION DEPENDS SUMMARY DESCRIPTION
build_deb() {
    root=$1 package=$2 arch=$3
    (cd "$root" && find usr -type f -exec md5sum {} + | sort -k 2) >"$root/DEBIAN/md5sums"
    chmod 0644 "$root/DEBIAN/md5sums"
    {
        echo "Package: $package"
        echo "Version: $version"
        echo "Architecture: $arch"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
        [ -z "$5" ] || echo "Depends: $5"
        echo "Section: $4"
        echo "Priority: optional"
        echo "Description: $6"
        printf '%s\n' "$7" | sed 's/^$/./; s/^/ /'
    } >"$root/DEBIAN/control"
    chmod 0644 "$root/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$root" "$dist/${package}_${version}_${arch}.deb" >/dev/null
    echo "build-debs: $dist/${package}_${version}_${arch}.deb"
}

# ledscroll, for each cross architecture: one static program.
for cross in "$@"; do
    arch=${cross%%=*} tree=${cross#*=}
    root=$stage/ledscroll-$arch
    stage_common "$root" ledscroll
    install -m 0755 "$tree/bin/ledscroll" "$root/usr/bin/ledscroll"
    "$(triplet_of "$arch")-strip" "$root/usr/bin/ledscroll"
    install -m 0644 "$src/packaging/60-ledscroll.rules" "$root/usr/share/doc/ledscroll/60-ledscroll.rules"
    build_deb "$root" ledscroll "$arch" misc "" \
        "scroll a line of text across MAX7219 LED matrix modules" \
"ledscroll scrolls one line of text across a chain of 4 or 8 MAX7219 8x8 LED
matrix modules wired to the board's SPI bus, for the marquee of an arcade
cabinet. It identifies the board from /run/machine.id (17 single-board
computers are known) and drives header pin 24 as chip select through sysfs
GPIO; a frontend starts it with the text when a game starts.

The program is statically linked. The udev rules file in
/usr/share/doc/ledscroll lets a user who is not root use the SPI bus and the
GPIO lines."
done

# marqueeview, for each architecture, once viewer/ builds it.
if [ ! -f "$src/viewer/main.cpp" ]; then
    echo "build-debs: viewer/ has no marqueeview yet; its packages are not built"
    exit 0
fi
# The QML modules the scene imports; the libraries come from dpkg-shlibdeps.
qml_modules="qml-module-qtquick2, qml-module-qtquick-window2, qml-module-qtquick-controls, qml-module-qt-labs-platform"
for target in "$@" "$host=$native"; do
    arch=${target%%=*} build=${target#*=}
    if [ "$arch" = "$host" ]; then
        strip=strip cross=""
    else
        triplet=$(triplet_of "$arch")
        strip=$triplet-strip cross="env CC=$triplet-gcc dpkg-architecture -a $arch -c"
    fi
    [ -x "$build/bin/marqueeview" ] || { echo "build-debs: no $build/bin/marqueeview" >&2; exit 1; }
    work=$stage/shlibs-$arch
    root=$work/debian/marqueeview
    stage_common "$root" marqueeview
    install -m 0755 "$build/bin/marqueeview" "$root/usr/bin/marqueeview"
    $strip "$root/usr/bin/marqueeview"
    printf 'Source: marquee\n\nPackage: marqueeview\nArchitecture: any\n' >"$work/debian/control"
    libs=$(cd "$work" && $cross dpkg-shlibdeps -O -edebian/marqueeview/usr/bin/marqueeview \
        | sed -n 's/^shlibs:Depends=//p')
    [ -n "$libs" ] || { echo "build-debs: dpkg-shlibdeps found no libraries" >&2; exit 1; }
    build_deb "$root" marqueeview "$arch" games "$libs, $qml_modules" \
        "show a game's animated GIF, then its artwork, on an LCD marquee" \
"marqueeview plays a game's animated GIF once in borderless black windows,
then shows the game's still JPG artwork from /home/pi/vondrelix/lcdmarquees/,
or the default picture of the game's system. A frontend starts it with the
path of the GIF when a game starts.

It needs a windowing system (X11 or Wayland): it opens two windows, which
Qt's single-window eglfs platform cannot."
done
