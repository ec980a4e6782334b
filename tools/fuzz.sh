#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a short while on a copy of
# its seed corpus: the frame reader, the XML files, name list texts, site
# files (YAML and JSON) and CSV files. A crash, a hang, a leak, memory
# without bound or a failed check ends the run non-zero and leaves the input
# that did it in the build folder (fuzz-TARGET-crash-...).
#
#   tools/fuzz.sh                          each target 10 s (./test.sh runs this)
#   KPL27_FUZZ_SECONDS=600 tools/fuzz.sh   a longer run
#
# Needs clang: ./tools/install-deps.sh --fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${KPL27_FUZZ_BUILD:-build-fuzz}
seconds=${KPL27_FUZZ_SECONDS:-10}
# target:corpus folder under tests/fuzz/corpus
targets=(fuzz_frames:frames fuzz_files:files fuzz_namelist_text:namelist fuzz_site_file:site fuzz_csv_files:csv)

CXX=clang++ CC=clang cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKPL27_FUZZ=ON -DKPL27_UI=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]%%:*}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for entry in "${targets[@]}"; do
  target=${entry%%:*} corpus=${entry#*:}
  # libFuzzer adds what it finds to the corpus folder: a copy, not the seeds.
  cp -r "tests/fuzz/corpus/$corpus" "$work/$corpus"
  if ! "$BUILD/tests/fuzz/$target" "$work/$corpus" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
       -rss_limit_mb=2048 -artifact_prefix="$PWD/$BUILD/$target-" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    echo "FAILED: $target (the input is in $BUILD/$target-*)" >&2
    exit 1
  fi
  echo "$target: $(grep -o 'Done [0-9]* runs' "$work/$target.log" | tail -n1 || echo done) in ${seconds} s, no fault"
done
