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
# KELDOR_SENSITIVITY_DEVICES: the real devices to prove it on ("wined3d dxvk" by default); a
# device written DEVICE:FILTER takes only the screenshot scenarios of that filter there (its
# pictures are compared with the stand-in's of the same scenarios).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
start=$SECONDS
bash scripts/setup-wine.sh >/dev/null
source scripts/real-device-env.sh
real_devices=
declare -A device_filter=()
for entry in ${KELDOR_SENSITIVITY_DEVICES:-wined3d dxvk}; do
  device=${entry%%:*}
  real_devices+="${real_devices:+ }$device"
  [[ $entry != *:* ]] || device_filter[$device]=${entry#*:}
done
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
# take NAME ASI [FILTER [--twice]]: the screenshot scenarios (of FILTER when given) with that
# plug-in, screenshots in $out/NAME. A fault build may fail the scenarios' own pixel checks; what
# counts here is the screenshots.
take() {
  local name=$1 asi=$2 filter=${3:-${KELDOR_SENSITIVITY_SCENARIOS:-screenshot}}
  shift 2
  [ $# = 0 ] || shift
  mkdir -p "$out/$name"
  local status=0
  wine_run '^[0-9]+ passed, [0-9]+ failed' "$out/$name.log" \
    build/sim/keldor_sim.exe test "$(winpath "$asi")" "$(winpath "$out/$name")" \
    "$filter" "$@" >/dev/null || status=$?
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
take normal build/plugin/KELDOR.Wheel.asi "" --twice
shots=$(ls "$out/normal"/*.png | wc -l)
[ "$shots" -gt 0 ] || { echo "pixel sensitivity: the normal build took no screenshots" >&2; exit 1; }

# The same on each real device (Wine's own Direct3D 9, DXVK's).
for device in $real_devices; do
  filter=${device_filter[$device]:-}
  echo "== the same on $device${filter:+ ($filter)}"
  real_device_start "$device"
  real_device_choose "$device"
  take "wider-feather-on-$device" build/plugin-wider-feather/KELDOR.Wheel.asi "$filter" &
  feather=$!
  take "texel-offset-on-$device" build/plugin-texel-offset/KELDOR.Wheel.asi "$filter" &
  texel=$!
  wait $feather || true
  wait $texel || true
  take "normal-on-$device" build/plugin/KELDOR.Wheel.asi "$filter"
  wineserver -w || true
  xvfb_stop
done

# The stand-in's pictures a device is compared with: all of them, or those of its filter's
# scenarios (the filter's comma-separated parts, as the runner reads them).
standin_pictures_for() {
  local device=$1 filter=${device_filter[$1]:-} picture part parts
  if [ -z "$filter" ]; then echo "$out/normal"; return; fi
  local folder=$out/normal-for-$device
  rm -rf "$folder"
  mkdir -p "$folder"
  IFS=, read -ra parts <<< "$filter"
  for picture in "$out/normal"/*.png; do
    for part in "${parts[@]}"; do
      [[ ${picture##*/} != *"$part"* ]] || { cp "$picture" "$folder/"; break; }
    done
  done
  echo "$folder"
}

failures=0
# A fault build's comparison must fail on its pixels, not on screenshots it did not take.
# count_taken NAME EXPECTED
count_taken() {
  local taken
  taken=$(ls "$out/$1"/*.png 2>/dev/null | wc -l)
  if [ "$taken" != "$2" ]; then
    echo "FAIL $1 took $taken screenshots, the normal build $2"; failures=$((failures + 1))
  fi
}
count_taken wider-feather "$shots"
count_taken texel-offset "$shots"
declare -A standin_for=()
for device in $real_devices; do
  standin_for[$device]=$(standin_pictures_for "$device")
  device_shots=$(ls "${standin_for[$device]}"/*.png 2>/dev/null | wc -l)
  [ "$device_shots" -gt 0 ] || { echo "FAIL the stand-in took no screenshot of $device's scenarios"; failures=$((failures + 1)); }
  for name in wider-feather texel-offset normal; do count_taken "$name-on-$device" "$device_shots"; done
done

# expect VERDICT NAME FOLDER [--devices STAND-IN]: the comparison of the normal build's
# screenshots on the stand-in (those in STAND-IN for a device) with FOLDER, at the one-device
# tolerance or the two devices'.
expect() {
  local verdict=$1 name=$2 folder=$3 status=0
  shift 3
  if [ "${1:-}" = --devices ]; then
    bash scripts/compare-screenshots.sh --devices "$2" "$folder" > "$out/compare-$name.txt" || status=$?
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
  expect pass "normal-on-$device" "$out/normal-on-$device" --devices "${standin_for[$device]}"
  expect fail "wider-feather-on-$device" "$out/wider-feather-on-$device" --devices "${standin_for[$device]}"
  expect fail "texel-offset-on-$device" "$out/texel-offset-on-$device" --devices "${standin_for[$device]}"
done
echo "pixel sensitivity: $failures problem(s), $((SECONDS - start)) s"
[ $failures = 0 ]
