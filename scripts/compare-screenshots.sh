#!/usr/bin/env bash
# Compares the screenshots of two folders, paired by file name (sim/compare/README in
# sim/README.md): one line per pair with the largest difference per channel and the share of
# pixels beyond the threshold, then "N pairs, M failed". Non-zero when a pair differs beyond the
# tolerance, a file is on one side only, or sizes differ.
#   scripts/compare-screenshots.sh [--devices] [--threshold N] [--max-share PERCENT] [--max-difference N] <folder A> <folder B>
# --devices: the tolerance for two devices' pictures of the same scene (our stand-in and Wine's
# Direct3D 9). Their rounding differs by up to 3 levels (the blur, the glows, blending) in up to
# half a percent of the pixels, and multisampled edges by more where the sample positions differ
# (Direct3D 9 leaves them to the device): a pixel counts when a channel is off by more than 3,
# and a pair fails above 0.3 % of such pixels. A wrong texel offset still fails it; a 2 % wider
# feather (3 levels at most) does not, and is caught by the one-device tolerance, the default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --devices ]; then
  shift
  set -- --threshold 3 --max-share 0.3 "$@"
fi
[ $# -ge 2 ] || { echo "usage: $0 [options] <folder A> <folder B>" >&2; exit 2; }
# The tool is built natively with the core's tests (target keldor_png_compare).
if ! cmake --build "$root/build/native" --target keldor_png_compare -j2 >/dev/null 2>&1; then
  (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target keldor_png_compare -j2 >/dev/null)
fi
exec "$root/build/native/keldor_png_compare" "$@"
