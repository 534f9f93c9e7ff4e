#!/usr/bin/env bash
# Compares the screenshots of two folders, paired by file name (sim/compare/README in
# sim/README.md): one line per pair with the largest difference per channel and the share of
# pixels beyond the threshold, then "N pairs, M failed". Non-zero when a pair differs beyond the
# tolerance, a file is on one side only, or sizes differ.
#   scripts/compare-screenshots.sh [--threshold N] [--max-share PERCENT] [--max-difference N] <folder A> <folder B>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 [options] <folder A> <folder B>" >&2; exit 2; }
# The tool is built natively with the core's tests (target keldor_png_compare).
if ! cmake --build "$root/build/native" --target keldor_png_compare -j2 >/dev/null 2>&1; then
  (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target keldor_png_compare -j2 >/dev/null)
fi
exec "$root/build/native/keldor_png_compare" "$@"
