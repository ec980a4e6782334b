#!/usr/bin/env bash
# Runs the Windows build's core tests (GoogleTest executables in
# build-win/bin, made by tools/windows/build.sh) under wine64, without a
# display, in a wine prefix of their own.
#
# Usage: tools/windows/test.sh [TEST-NAME-REGEX]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${KPL27_WIN_BUILD:-$root/build-win}"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
[ -x "$wine" ] || { echo "wine64 is not installed (tools/windows/install-tools.sh)" >&2; exit 2; }
[ -d "$build/bin" ] || { echo "No Windows build in $build (tools/windows/build.sh)" >&2; exit 2; }

export WINEPREFIX="${KPL27_WINEPREFIX:-$HOME/.cache/kpl27/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init > /dev/null 2>&1 || true
  "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
fi

ctest --test-dir "$build" --output-on-failure ${1:+-R "$1"}
