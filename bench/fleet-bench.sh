#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Ansible example fleet: three simulated buildings behind device servers
# (tcp://127.0.0.1:47101-47103, at the wire rate of 9615 baud), brought to
# their site files by contrib/ansible/examples/fleet.yml, first one building
# alone, then all three in parallel (forks = 3). Fresh stations each time.
# Usage: bench/fleet-bench.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "${1:-build-bench}" && pwd)"
cd "$(dirname "$0")/../contrib/ansible/examples"
WORK="$(mktemp -d)"
PIDS=()
stop() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; PIDS=(); }
trap 'stop; rm -rf "$WORK" backups' EXIT
start() {
  for port in 47101 47102 47103; do
    "$BUILD/sim/kpl27-sim" --listen "tcp://127.0.0.1:$port" --pace 9615 >"$WORK/$port" &
    PIDS+=($!)
  done
  for port in 47101 47102 47103; do
    for _ in $(seq 1 100); do [ -s "$WORK/$port" ] && break; sleep 0.05; done
  done
}
run() {
  local start end
  start=$(date +%s.%N)
  ansible-playbook fleet.yml -e kpl27ctl="$BUILD/src/cli/kpl27ctl" "$@" >"$WORK/play.out" 2>&1 || { cat "$WORK/play.out" >&2; exit 1; }
  end=$(date +%s.%N)
  python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$end" "$start"
}
start
printf 'fleet_one_building\t%.2f\ts\n' "$(run --limit building-a)"
stop
start
printf 'fleet_three_buildings\t%.2f\ts (forks = 3)\n' "$(run)"
