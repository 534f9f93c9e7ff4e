#!/usr/bin/env bash
# The screenshot comparison sees a small drawing fault: two fault builds of the plug-in
# (CMake option KELDOR_FAULT) take the screenshot scenarios, and their screenshots must fail
# the comparison while the normal build's pass it.
#   wider-feather  the rounded shapes' antialiasing feather 2 % wider (0.663 pixel, not 0.65)
#   texel-offset   the half-pixel offset of every vertex left out (0 instead of 0.5)
# One device: on the stand-in, each fault against the normal build fails the default
# tolerance; the normal build against itself (the scenarios' second pass, in the same process)
# passes. Two devices: the normal build on a real Direct3D 9 (Wine's own, DXVK's) against the
# normal build on the stand-in passes the devices' tolerance (compare-screenshots.sh --devices);
# each fault build on the real device against the normal build on the stand-in fails it.
# Prints each comparison's figures; non-zero when a fault goes unseen or a normal build fails.
# Needs the plug-in's toolchain, the Wine prefix (scripts/setup-wine.sh) and Wine's device's
# packages (scripts/setup-wined3d.sh, scripts/setup-dxvk.sh, run here).
# KELDOR_SENSITIVITY_SCENARIOS: the scenarios that take the screenshots (the runner's filter,
# comma-separated parts; every screenshot scenario by default).
# KELDOR_SENSITIVITY_DEVICES: the real devices to prove it on ("wined3d dxvk" by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
start=$SECONDS
bash scripts/setup-wine.sh >/dev/null
source scripts/real-device-env.sh
real_devices=${KELDOR_SENSITIVITY_DEVICES:-wined3d dxvk}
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
    build/sim/keldor_sim.exe test "$(winpath "$asi")" "$(winpath "$out/$name")" \
    "${KELDOR_SENSITIVITY_SCENARIOS:-screenshot}" "$@" >/dev/null || status=$?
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

# The same on each real device (Wine's own Direct3D 9, DXVK's).
for device in $real_devices; do
  echo "== the same on $device"
  real_device_start "$device"
  real_device_choose "$device"
  take "wider-feather-on-$device" build/plugin-wider-feather/KELDOR.Wheel.asi &
  feather=$!
  take "texel-offset-on-$device" build/plugin-texel-offset/KELDOR.Wheel.asi &
  texel=$!
  wait $feather || true
  wait $texel || true
  take "normal-on-$device" build/plugin/KELDOR.Wheel.asi
  wineserver -w || true
  xvfb_stop
done

failures=0
# A fault build's comparison must fail on its pixels, not on screenshots it did not take.
names="wider-feather texel-offset"
for device in $real_devices; do names+=" wider-feather-on-$device texel-offset-on-$device normal-on-$device"; done
for name in $names; do
  taken=$(ls "$out/$name"/*.png 2>/dev/null | wc -l)
  if [ "$taken" != "$shots" ]; then
    echo "FAIL $name took $taken screenshots, the normal build $shots"; failures=$((failures + 1))
  fi
done

# expect VERDICT NAME FOLDER [--devices]: the comparison of the normal build's screenshots on
# the stand-in with FOLDER, at the one-device tolerance or the two devices'.
expect() {
  local verdict=$1 name=$2 folder=$3 status=0
  shift 3
  if [ "${1:-}" = --devices ]; then
    bash scripts/compare-screenshots.sh --devices "$out/normal" "$folder" > "$out/compare-$name.txt" || status=$?
  else
    "$compare" "$out/normal" "$folder" > "$out/compare-$name.txt" || status=$?
  fi
  grep -v '^pass ' "$out/compare-$name.txt" | sed "s/^/  $name: /"
  if [ "$verdict" = pass ] && [ $status != 0 ]; then
    echo "FAIL $name: the normal build failed the comparison"; failures=$((failures + 1))
  elif [ "$verdict" = fail ] && [ $status != 1 ]; then
    echo "FAIL the $name fault build passed the comparison (status $status)"; failures=$((failures + 1))
  else
    echo "ok: $name $([ "$verdict" = pass ] && echo passes || echo fails) as it must"
  fi
}
expect pass itself "$out/normal/second"
expect fail wider-feather "$out/wider-feather"
expect fail texel-offset "$out/texel-offset"
for device in $real_devices; do
  expect pass "normal-on-$device" "$out/normal-on-$device" --devices
  expect fail "wider-feather-on-$device" "$out/wider-feather-on-$device" --devices
  expect fail "texel-offset-on-$device" "$out/texel-offset-on-$device" --devices
done
echo "pixel sensitivity: $failures problem(s), $((SECONDS - start)) s"
[ $failures = 0 ]
