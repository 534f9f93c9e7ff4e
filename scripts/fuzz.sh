#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build/fuzz and runs each for the
# given number of seconds (default 60), or for a number of runs with --runs N, one after
# another on one core. Each starts from its seeds in tests/fuzz/corpus/<name> (never written
# to); what it finds goes to build/fuzz/corpus/<name>, crashes to build/fuzz/crashes/.
# Prints "<target>: N runs, C crashes" per target and fails when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
runs=-1
if [ "${1:-}" = "--runs" ]; then
  runs=$2
  seconds=0
elif [ -n "${1:-}" ]; then
  seconds=$1
fi
targets=(settings texture_upload glyph_atlas hud_text pe_reader labels)

build=build/fuzz
CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null

failed=0
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/crashes"
  log="$build/$name.log"
  set +e
  "$build/fuzz_$name" -max_total_time="$seconds" -runs="$runs" \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" \
    "$build/corpus/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1
  status=$?
  set -e
  executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ -z "$executed" ]; then
    # A crash ends the run before the final statistics: the last progress line counts.
    executed=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
  fi
  crashes=0
  if [ "$status" -ne 0 ]; then crashes=1; failed=1; fi
  echo "$name: ${executed:-0} runs, $crashes crashes"
  if [ "$crashes" -ne 0 ]; then grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -5; fi
done
exit "$failed"
