#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the Windows programs (kpl27-config.exe, kpl27ctl.exe,
# kpl27-sim.exe) and the core's tests with MinGW-w64 into build-win/, with the
# DLLs they load laid out beside them in build-win/bin/, and makes the
# installer build-win/KPL27-Config-<version>-win64.exe (CPack's NSIS64
# generator; tools/windows/test-installer.sh tries it under wine).
#
# Everything comes from Debian's packages (installed here when missing) and
# this tree: Qt for MinGW-w64 from tools/windows/build-qt.sh (built once into
# a cache outside the tree, reused after), GoogleTest and yaml-cpp from
# Debian's sources, built into the same cache. The manual PDF is taken from
# the Linux build (build/src/Veltcfg_KPL27.pdf, or $KPL27_MANUAL_PDF) when it
# is there.
#
# Usage: tools/windows/build.sh [-jN] [--no-installer]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
jobs="-j2"
installer=1
for a in "$@"; do
  case "$a" in
    -j*) jobs="$a" ;;
    --no-installer) installer=0 ;;
    *) echo "usage: $0 [-jN] [--no-installer]" >&2; exit 2 ;;
  esac
done

cache="${KPL27_CACHE:-$HOME/.cache/kpl27}"
"$here/build-qt.sh" "$jobs"
deb_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
qt_version="${deb_version%%+*}"
qt_version="${qt_version%%-*}"
qt_prefix="$cache/qt-$qt_version-mingw64"

# Configures, builds and installs a CMake source tree for MinGW-w64 into
# prefix, once: the stamp file records what was built.
# cross_build NAME SOURCE PREFIX STAMP [CMAKE ARGS...]
cross_build() {
  local name="$1" src="$2" prefix="$3" stamp="$4"
  shift 4
  if [ -f "$prefix/.kpl27-complete" ]; then return; fi
  local b="$cache/build/$name-mingw64"
  cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    "$@"
  cmake --build "$b" -- "$jobs"
  cmake --install "$b"
  echo "$stamp" > "$prefix/.kpl27-complete"
}

# GoogleTest for MinGW-w64, from the installed googletest source.
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
gtest_prefix="$cache/googletest-${gtest_version%%-*}-mingw64"
cross_build googletest /usr/src/googletest "$gtest_prefix" "$gtest_version" -DBUILD_GMOCK=OFF

# yaml-cpp for MinGW-w64 (site files), a static library from Debian's source
# package of the installed version.
yaml_deb="$(dpkg-query -W -f='${source:Version}' libyaml-cpp-dev)"
yaml_version="${yaml_deb%%+*}"
yaml_version="${yaml_version%%-*}"
yaml_prefix="$cache/yaml-cpp-$yaml_version-mingw64"
yaml_src="$cache/src/yaml-cpp-$yaml_version"
if [ ! -f "$yaml_prefix/.kpl27-complete" ] && [ ! -f "$yaml_src/CMakeLists.txt" ]; then
  "$here/add-deb-src.sh"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq "yaml-cpp=$yaml_deb")
  found="$(find "$cache/src" -maxdepth 1 -type d -name "yaml-cpp-$yaml_version*" | head -n1)"
  if [ "$found" != "$yaml_src" ]; then mv "$found" "$yaml_src"; fi
fi
cross_build yaml-cpp "$yaml_src" "$yaml_prefix" "$yaml_deb" \
  -DYAML_CPP_BUILD_TESTS=OFF \
  -DYAML_CPP_BUILD_TOOLS=OFF \
  -DYAML_CPP_BUILD_CONTRIB=OFF \
  -DYAML_BUILD_SHARED_LIBS=OFF

build="${KPL27_WIN_BUILD:-$root/build-win}"
# The manual is laid out by the Linux build (it photographs the real pages);
# the installer takes it from there when it is built. Without it, the
# tree forgets a manual an earlier run named.
manual="${KPL27_MANUAL_PDF:-$root/build/src/Veltcfg_KPL27.pdf}"
manual_args=(-DKPL27_WIN_MANUAL=)
if [ -f "$manual" ]; then manual_args=(-DKPL27_WIN_MANUAL="$manual"); fi
# The cross-built Qt's qt-cmake brings its toolchain (the Qt prefix as a
# find root, Debian's moc, rcc and uic as host tools) and loads ours after it.
"$qt_prefix/bin/qt-cmake" -S "$root" -B "$build" -G Ninja \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DKPL27_WIN_PREFIXES="$gtest_prefix;$yaml_prefix" \
  -DCMAKE_PREFIX_PATH="$gtest_prefix;$yaml_prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DKPL27_MANUAL=OFF \
  "${manual_args[@]}"
cmake --build "$build" -- "$jobs"

if [ "$installer" = 1 ]; then
  if [ ! -f "$manual" ]; then
    echo "warning: no manual ($manual): the installer is made without it" >&2
  fi
  started=$(date +%s)
  (cd "$build" && cpack -G NSIS64)
  package="$(ls -t "$build"/KPL27-Config-*-win64.exe | head -n1)"
  echo "Installer: $package ($(( $(stat -c %s "$package") / 1024 / 1024 )) MiB, made in $(( $(date +%s) - started )) s)"
fi
echo "Windows programs: $build/bin"
