#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kpl27ctl find over a dozen pseudo-terminals: four served by a simulated
# station, eight by one that never answers (the slowest case: every probe
# waits its full time), given to the port list through KPL27_EXTRA_PORTS
# (and no port of the machine: KPL27_ONLY_EXTRA_PORTS). Prints the time find took (the target: under 2 s) and
# how many stations it found.
# Usage: bench/find-bench.sh BUILD_DIR   (a tree with kpl27ctl and kpl27-sim)
set -euo pipefail
BUILD="${1:-build-bench}"
WORK="$(mktemp -d)"
PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null || true; rm -rf "$WORK"' EXIT
PORTS=()
for i in $(seq 1 12); do
  if [ "$i" -le 4 ]; then
    "$BUILD/sim/kpl27-sim" --link "$WORK/port$i" --pace 9615 >/dev/null &
  else
    "$BUILD/sim/kpl27-sim" --link "$WORK/port$i" --pace 9615 --fault any:mute >/dev/null &
  fi
  PIDS+=($!)
  PORTS+=("$WORK/port$i")
done
for p in "${PORTS[@]}"; do
  for _ in $(seq 1 100); do [ -e "$p" ] && break; sleep 0.05; done
done
export KPL27_EXTRA_PORTS KPL27_ONLY_EXTRA_PORTS=1
KPL27_EXTRA_PORTS="$(IFS=:; echo "${PORTS[*]}")"
start=$(date +%s.%N)
out="$("$BUILD/src/cli/kpl27ctl" --json --quiet find || true)"
end=$(date +%s.%N)
found="$(printf '%s' "$out" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(sum(1 for p in d["ports"] if p["outcome"] == "station"))')"
printf 'find_12_ports\t%.2f\ts (12 pseudo-terminals, %s stations found of 4; target under 2 s)\n' \
  "$(python3 -c 'import sys; print(float(sys.argv[1]) - float(sys.argv[2]))' "$end" "$start")" "$found"
