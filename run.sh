#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds KPL27-Config (with the command line kpl27ctl beside it) and starts it. With no adapter configured, it starts the
# simulated door station on a stable link and points the program at it; the
# simulator stops when the program exits. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")"

# A window needs a display: say so before installing and building.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY / WAYLAND_DISPLAY); start it from a desktop session, or under xvfb-run." >&2
  exit 1
fi

./tools/install-deps.sh

BUILD=build-run
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPL27_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kpl27-config kpl27ctl kpl27-sim kpl27-manual

APP="$PWD/$BUILD/src/kpl27-config"
CONF="$PWD/$BUILD/src/Config.xml"
LINK="${KPL27_STATION_LINK:-/tmp/kpl27-station}"

# No Config.xml yet: use the simulated station. A Config.xml written by the
# program (Setting > Com Setting) is used as it stands.
if [ ! -f "$CONF" ]; then
  cat > "$CONF" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <ComPort PortNum="1" BaudRate="9615" Device="$LINK"/>
</Root>
XML
fi

SIM_PID=""
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true; }
trap cleanup EXIT

if grep -q "Device=\"$LINK\"" "$CONF"; then
  "$PWD/$BUILD/sim/kpl27-sim" --link "$LINK" --cards 25 --monitors 1-8 >/dev/null &
  SIM_PID=$!
  for _ in $(seq 1 100); do [ -e "$LINK" ] && break; sleep 0.05; done
  echo "Simulated KPL27 door station on $LINK"
  # Com Setting's Find Station searches the simulated station's terminal too.
  export KPL27_EXTRA_PORTS="$LINK${KPL27_EXTRA_PORTS:+:$KPL27_EXTRA_PORTS}"
fi

"$APP"
