#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks in a Release tree and prints their figures as a table.
# The last one keeps every core busy for about five minutes.
# Usage: bench/run-all.sh [build-dir] [idle-seconds] [soak-seconds]
#   idle-seconds  how long each idle CPU figure is measured (default 60)
#   soak-seconds  how long the memory soak runs (default 300; an hour is 3600)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
IDLE=${2:-60}
SOAK=${3:-300}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKPL27_BENCH=ON -DKPL27_TESTS=OFF -DKPL27_UI=ON >/dev/null
ninja -C "$BUILD" -j2 kpl27-bench kpl27-workbench-bench kpl27-sim kpl27ctl >/dev/null
export QT_QPA_PLATFORM=offscreen
printf '%-20s %10s  %s\n' benchmark value unit
{
  "$BUILD/bench/kpl27-bench" "$IDLE"
  "$BUILD/bench/kpl27-workbench-bench" ops
  bench/cli-bench.sh "$BUILD"
  bench/find-bench.sh "$BUILD"
  "$BUILD/bench/kpl27-workbench-bench" idle "$IDLE"
  "$BUILD/bench/kpl27-workbench-bench" startup
  "$BUILD/bench/kpl27-workbench-bench" soak "$SOAK"
  "$BUILD/bench/kpl27-bench" backup-load 20 2>/dev/null || true
} | while IFS=$'\t' read -r name value unit; do
  printf '%-20s %10s  %s\n' "$name" "$value" "$unit"
done
