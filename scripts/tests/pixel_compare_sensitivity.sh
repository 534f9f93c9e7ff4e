#!/usr/bin/env bash
# The screenshot comparison sees a small drawing fault: two fault builds of the plug-in
# (CMake option KELDOR_FAULT) take the screenshot scenarios on the stand-in device, and the
# comparison of their screenshots against the normal build's must fail, while the normal build
# against itself (the scenarios' second pass, in the same process) must pass.
#   wider-feather  the rounded shapes' antialiasing feather 2 % wider (0.663 pixel, not 0.65)
#   texel-offset   the half-pixel offset of every vertex left out (0 instead of 0.5)
# Prints each comparison's figures; non-zero when a fault goes unseen or the normal build
# differs from itself. Needs the plug-in's toolchain and the Wine prefix (scripts/setup-wine.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
start=$SECONDS
bash scripts/setup-wine.sh >/dev/null
source scripts/wine-env.sh
# ccache keeps a second run's builds to seconds (each fault build compiles the whole plug-in
# with one figure changed).
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi

echo "== the comparison tool and the simulated game"
cmake --preset native >/dev/null
cmake --build --preset native --target keldor_png_compare -j2 >/dev/null
compare=$root/build/native/keldor_png_compare
cmake -S sim -B build/sim -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/sim -j2 >/dev/null

echo "== the plug-in and its two fault builds"
cmake --preset plugin >/dev/null
cmake --build --preset plugin --target keldor_wheel -j2 >/dev/null
for fault in wider-feather texel-offset; do
  cmake -S . -B "build/plugin-$fault" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKELDOR_FAULT=$fault >/dev/null
  cmake --build "build/plugin-$fault" --target keldor_wheel -j2 >/dev/null
done
echo "built in $((SECONDS - start)) s"

out=build/pixel-sensitivity
rm -rf "$out"
mkdir -p "$out"
# take NAME ASI [--twice]: the screenshot scenarios with that plug-in, screenshots in $out/NAME.
# A fault build may fail the scenarios' own pixel checks; what counts here is the screenshots.
take() {
  local name=$1 asi=$2
  shift 2
  mkdir -p "$out/$name"
  local status=0
  wine_run '^[0-9]+ passed, [0-9]+ failed' "$out/$name.log" \
    build/sim/keldor_sim.exe test "$(winpath "$asi")" "$(winpath "$out/$name")" screenshot "$@" >/dev/null || status=$?
  echo "$name: $(tail -n 1 "$out/$name.log") (status $status), $(ls "$out/$name"/*.png 2>/dev/null | wc -l) screenshots"
  return $status
}
# The two fault builds side by side, in two Wine processes, beside nothing else of ours.
take wider-feather build/plugin-wider-feather/KELDOR.Wheel.asi &
feather=$!
take texel-offset build/plugin-texel-offset/KELDOR.Wheel.asi &
texel=$!
wait $feather || true
wait $texel || true
take normal build/plugin/KELDOR.Wheel.asi --twice
shots=$(ls "$out/normal"/*.png | wc -l)
[ "$shots" -gt 0 ] || { echo "pixel sensitivity: the normal build took no screenshots" >&2; exit 1; }

failures=0
# expect VERDICT NAME FOLDER [OPTIONS]: the comparison of the normal build's screenshots with
# FOLDER (at the one-device tolerance, or as the options say).
expect() {
  local verdict=$1 name=$2 folder=$3 status=0
  shift 3
  "$compare" "$@" "$out/normal" "$folder" > "$out/compare-$name.txt" || status=$?
  grep -v '^pass ' "$out/compare-$name.txt" | sed "s/^/  $name: /"
  if [ "$verdict" = pass ] && [ $status != 0 ]; then
    echo "FAIL the normal build differs from itself"; failures=$((failures + 1))
  elif [ "$verdict" = fail ] && [ $status != 1 ]; then
    echo "FAIL the $name fault build passed the comparison (status $status)"; failures=$((failures + 1))
  else
    echo "ok: $name $([ "$verdict" = pass ] && echo passes || echo fails) as it must"
  fi
}
expect pass itself "$out/normal/second"
expect fail wider-feather "$out/wider-feather"
expect fail texel-offset "$out/texel-offset"
# The two devices' tolerance (scripts/compare-screenshots.sh --devices) still sees the offset.
expect fail texel-offset-at-devices-tolerance "$out/texel-offset" --threshold 3 --max-share 0.3
echo "pixel sensitivity: $failures problem(s), $((SECONDS - start)) s"
[ $failures = 0 ]
