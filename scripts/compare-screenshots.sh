#!/usr/bin/env bash
# Compares the screenshots of two folders, paired by file name (the comparison section of
# sim/README.md): one line per pair with the largest difference per channel and the share of
# pixels beyond the threshold, then "N pairs, M failed". Non-zero when a pair differs beyond the
# tolerance, a file is on one side only, or sizes differ.
#   scripts/compare-screenshots.sh [--devices] [--threshold N] [--max-share PERCENT] [--max-difference N]
#                                  [--only TEXT] [--except TEXT] <folder A> <folder B>
# --devices: the tolerance for two devices' pictures of the same scene (our stand-in and Wine's
# Direct3D 9), in two parts (figures in README.md):
# - single-sample pictures: their rounding differs by up to 2 levels nearly everywhere and by 3
#   in at most 27 pixels of a picture (0.0013 %, the blur and the police glows), so a pixel
#   counts when a channel is off by more than 2, and a pair fails above 0.0025 % of such pixels.
#   A 2 % wider feather on one device fails it; a wrong texel offset fails it by far.
# - four-sample pictures (named *_multisampled.*): edges differ by up to 190 levels in about
#   0.2 % of the pixels, where the sample positions differ (Direct3D 9 leaves them to the
#   device): more than 3 levels, and a pair fails above 0.3 %.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
devices=0
if [ "${1:-}" = --devices ]; then
  devices=1
  shift
fi
[ $# -ge 2 ] || { echo "usage: $0 [options] <folder A> <folder B>" >&2; exit 2; }
# The tool is built natively with the core's tests (target keldor_png_compare).
if ! cmake --build "$root/build/native" --target keldor_png_compare -j2 >/dev/null 2>&1; then
  (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target keldor_png_compare -j2 >/dev/null)
fi
compare=$root/build/native/keldor_png_compare
[ $devices = 1 ] || exec "$compare" "$@"

status=0
"$compare" --threshold 2 --max-share 0.0025 --except _multisampled. "$@" || status=1
# Four-sample pictures only where a folder holds some (a subset of the scenarios may have none).
folders=("${@: -2}")
if compgen -G "${folders[0]}/*_multisampled.*.png" >/dev/null || compgen -G "${folders[1]}/*_multisampled.*.png" >/dev/null; then
  "$compare" --threshold 3 --max-share 0.3 --only _multisampled. "$@" || status=1
else
  echo "no four-sample pictures in either folder"
fi
exit $status
