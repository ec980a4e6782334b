#!/usr/bin/env bash
# Builds the benchmarks in a Release tree and prints their figures as a table.
# Usage: bench/run-all.sh [build-dir] [idle-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
IDLE=${2:-20}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKPL27_BENCH=ON -DKPL27_TESTS=OFF -DKPL27_UI=OFF >/dev/null
ninja -C "$BUILD" -j2 kpl27-bench kpl27-sim >/dev/null
printf '%-18s %10s  %s\n' benchmark value unit
"$BUILD/bench/kpl27-bench" "$IDLE" | while IFS=$'\t' read -r name value unit; do
  printf '%-18s %10s  %s\n' "$name" "$value" "$unit"
done
