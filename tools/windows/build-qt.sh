#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Qt (qtbase: Core, Gui, Widgets, Xml, PrintSupport, and Test for
# the tests) for 64-bit Windows with MinGW-w64, from Debian's own source
# package of the installed Qt, so that the Windows programs use the same Qt as the Linux ones.
# Debian's moc, rcc and uic serve the cross build (QT_HOST_PATH=/usr).
#
# The result goes to a cache folder outside the clone, keyed by the Qt
# version: ~/.cache/kpl27/qt-<version>-mingw64 (KPL27_CACHE moves the cache).
# A finished cache is reused: the script then only prints its path.
# An interrupted build resumes where it stopped (ninja keeps its state).
#
# Usage: tools/windows/build-qt.sh [-jN]      (default -j2)
# The build is long (about 1,300 steps); on a shared machine run it as
#   nohup nice -n 19 ionice -c3 tools/windows/build-qt.sh -j2 > qt.log 2>&1 &
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
jobs="-j2"
for a in "$@"; do
  case "$a" in
    -j*) jobs="$a" ;;
    *) echo "usage: $0 [-jN]" >&2; exit 2 ;;
  esac
done

cache="${KPL27_CACHE:-$HOME/.cache/kpl27}"
"$here/../install-deps.sh" --windows

# The Debian version of the installed Qt, e.g. 6.4.2+dfsg-10, and its upstream part.
deb_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
qt_version="${deb_version%%+*}"
qt_version="${qt_version%%-*}"
prefix="$cache/qt-$qt_version-mingw64"
stamp="$prefix/.kpl27-complete"

if [ -f "$stamp" ]; then
  echo "Qt $qt_version for MinGW-w64: $prefix (cached)"
  exit 0
fi

# The source package, unpacked with Debian's patches applied.
# One build at a time: a second caller waits for the first and then finds the cache.
mkdir -p "$cache"
exec 9> "$cache/.qt-build.lock"
if ! flock -n 9; then
  echo "Another build of Qt for MinGW-w64 is running; waiting for it." >&2
  flock 9
fi
if [ -f "$stamp" ]; then
  echo "Qt $qt_version for MinGW-w64: $prefix (cached)"
  exit 0
fi

src_root="$cache/src"
srcdir="$src_root/qt6-base-$qt_version"
mkdir -p "$src_root"
if [ ! -f "$srcdir/CMakeLists.txt" ]; then
  "$here/add-deb-src.sh"
  (cd "$src_root" && apt-get source -qq "qt6-base=$deb_version")
  found="$(find "$src_root" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n1)"
  if [ "$found" != "$srcdir" ]; then mv "$found" "$srcdir"; fi
fi

# Our patches to the source, each applied once.
for p in "$here"/qt-*.patch; do
  if patch -d "$srcdir" -p1 -N --dry-run -s < "$p" > /dev/null 2>&1; then
    patch -d "$srcdir" -p1 -N -s < "$p"
  fi
done

builddir="$cache/build/qt-$qt_version-mingw64"
mkdir -p "$builddir"
# The options below; a build folder configured with other ones is configured again.
options_sum="$(sed -n '/^  cmake -S "\$srcdir"/,/^fi$/p' "$0" | sha1sum | cut -c1-12)"
if [ ! -f "$builddir/build.ninja" ] || [ "$(cat "$builddir/.kpl27-options" 2>/dev/null)" != "$options_sum" ]; then
  cmake -S "$srcdir" -B "$builddir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_MANUAL_TESTS=OFF \
    -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF \
    -DFEATURE_network=OFF \
    -DFEATURE_concurrent=OFF \
    -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_direct2d=OFF \
    -DFEATURE_jpeg=OFF \
    -DFEATURE_gif=OFF \
    -DINPUT_opengl=dynamic \
    -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF
  echo "$options_sum" > "$builddir/.kpl27-options"
fi

cmake --build "$builddir" -- "$jobs"
cmake --install "$builddir"
echo "$deb_version" > "$stamp"
echo "Qt $qt_version for MinGW-w64: $prefix"
