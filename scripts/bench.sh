#!/usr/bin/env bash
# Runs the Google Benchmark programs of tests/bench/ in a Release build, and, with
# --callgrind, counts the instructions of each under valgrind (the stable figure on a
# shared machine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-build.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target keldor_benchmarks -j "$(nproc)"
for bench in build/bench/bench_*; do
  echo "== $(basename "$bench")"
  if [ "${1:-}" = --callgrind ]; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" --benchmark_min_time=0.01 2>&1 |
      grep -E 'Collected|^BM_' || true
  else
    "$bench"
  fi
done
