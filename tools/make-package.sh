#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of KPL27-Config, kpl27-config_<version>_<arch>.deb,
# from a Release tree of its own (build-pkg, or $KPL27_PACKAGE_BUILD) with
# CPack, and prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${KPL27_PACKAGE_BUILD:-build-pkg}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKPL27_TESTS=OFF -DKPL27_PACKAGE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/kpl27-config_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
ls "$PWD/$BUILD"/kpl27-config_*.deb
