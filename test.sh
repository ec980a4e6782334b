#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds KPL27-Config with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test and, briefly, every fuzz target, then builds the Debian package from a Release tree and
# checks it (tools/check-package.sh), then cross-builds the Windows programs
# and their installer and runs their tests under wine (tools/windows/).
# Installs what it needs first. Exits non-zero on any failure.
# KPL27_WINDOWS=0 leaves the Windows build out (a quicker run on Linux only).
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh --fuzz

BUILD=build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKPL27_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"

# The libFuzzer targets (clang), each for a few seconds on its seed corpus.
./tools/fuzz.sh

# After the tests, not beside them: the timing tests get both cores.
./tools/check-package.sh

# Windows: the cross build (Qt for MinGW-w64 is built once into a cache
# outside the tree), its core tests and the serial, command line and window
# tests under wine against the Linux simulator, then the installer.
if [ "${KPL27_WINDOWS:-1}" != 0 ]; then
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
  ./tools/windows/build.sh
  ./tools/windows/test.sh
  ./tools/windows/test-installer.sh build-win
fi
