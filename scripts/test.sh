#!/usr/bin/env bash
# Runs every test: the Wine scripts against stand-ins, the native suites (plain and with
# ASan/UBSan), the checks on the built plug-in, the simulated game with the real plug-in (its
# scenarios on our stand-in device, on Wine's own Direct3D 9 and on DXVK's, their screenshots
# compared, the comparison's proof of sensitivity, and the long random play), and the simulated
# game's own Direct3D device. Installs what it needs first, and ends with each step's time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Each step's time, printed as it ends and again at the end, so that a run on a new kind of
# machine says where its minutes went.
step_names=()
step_times=()
step_start=$SECONDS
step() {
  step_end
  step_names+=("$1")
  step_start=$SECONDS
  echo "== $1"
}
step_end() {
  [ ${#step_names[@]} -gt ${#step_times[@]} ] || return 0
  step_times+=($((SECONDS - step_start)))
  echo "-- $((SECONDS - step_start)) s (${SECONDS} s in all)"
}
step_summary() {
  local status=$? i
  step_end
  echo "== time per step"
  for i in "${!step_times[@]}"; do printf '%6d s  %s\n' "${step_times[$i]}" "${step_names[$i]}"; done
  printf '%6d s  in all, status %d\n' "$SECONDS" "$status"
}
trap step_summary EXIT

# First, as they need no Wine: making the Wine prefix and running a program under Wine,
# against stand-ins that fail or hang.
step "the Wine scripts against stand-ins"
timeout 300 bash scripts/tests/setup_wine_retry_test.sh
timeout 120 bash scripts/tests/wine_run_test.sh
timeout 60 bash scripts/tests/wine_i386_path_test.sh
timeout 60 bash scripts/tests/dxvk_fetch_test.sh
timeout 60 bash scripts/tests/xvfb_test.sh

step "the build's packages"
bash scripts/setup-build.sh

step "native tests"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

step "native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset native-sanitize -DKELDOR_BENCHMARKS=OFF >/dev/null
cmake --build --preset native-sanitize -j "$jobs"
ctest --preset native-sanitize -j "$jobs"

step "fuzz targets, ten seconds each from their seeds"
bash scripts/fuzz.sh 10

step "the plug-in"
bash scripts/build-plugin.sh
python3 scripts/check_asi.py build/plugin/KELDOR.Wheel.asi
python3 scripts/tests/release_zip_test.py

step "32-bit Windows programs under Wine"
bash scripts/setup-wine.sh
# shellcheck source=scripts/wine-i386.sh
source scripts/wine-i386.sh
# Natively everything below runs in full. Under qemu (a kernel without 32-bit support, or
# KELDOR_I386_PATH=qemu) 32-bit work takes several times longer, so the costliest parts run in
# a shorter form, each said here in one line; the command then fits an hour there.
wined3d_scenarios=
dxvk_scenarios=
if [ "$(wine_i386_active_path)" = qemu ]; then
  shortened() { echo "shortened under qemu: $*"; }
  export KELDOR_SIM_ONCE=1
  shortened "the scenarios on the stand-in device run once, not twice (the second pass, which proves each prints the same when run again, would add 7 minutes)"
  # The scenarios Wine's device runs there: each kind of picture once (the HUD and labels
  # narrowed into their boxes at 1280x720, the wheel over the shaded background at 1920x1080),
  # and Reset for real (device loss, the windowed mode's hook): 4 minutes.
  wined3d_scenarios=hud_screenshots_at_1280x720,labels_screenshot_polish_at_1280x720
  wined3d_scenarios+=,background_screenshot_shade_darkens,background_device_loss_and_reset_ten_times
  wined3d_scenarios+=,background_reset_chains_through_the_windowed_mode_standin
  # The set-ups players have beside the other mods: about 80 s each there on a loaded machine.
  # CLEO 5 taking the frame call at the first script start is in its set-up with SilentPatch.
  wined3d_scenarios+=,neighbours_setup_cleo4_and_windowed_mode_in_the_game_folder
  wined3d_scenarios+=,neighbours_setup_framework_plugin_loaded_before_us
  wined3d_scenarios+=,neighbours_setup_cleo4_and_the_plugin_in_scripts
  wined3d_scenarios+=,neighbours_setup_cleo4_silentpatch_widescreen_fix_and_windowed_mode
  wined3d_scenarios+=,neighbours_setup_cleo5_and_silentpatch_with_the_plugin_in_scripts
  shortened "Wine's Direct3D 9 runs 10 of the scenarios, not all (${wined3d_scenarios//,/, }): emulated llvmpipe took 10 minutes for the first 9 of all 103, the 1920x1080 and multisampled pictures minutes each"
  # DXVK's device: Reset for real, ten device losses, with the background's pictures before
  # and after them (640x360).
  dxvk_scenarios=background_device_loss_and_reset_ten_times
  shortened "DXVK's Direct3D 9 runs 1 of the scenarios, not all ($dxvk_scenarios): emulated lavapipe is the slowest of the three devices (three scenarios took 8 minutes on a busy machine)"
  shortened "the real devices' pictures are compared with the stand-in's for those scenarios only"
  export KELDOR_SENSITIVITY_SCENARIOS=labels_screenshot_polish_at_1280x720 KELDOR_SENSITIVITY_DEVICES=wined3d
  shortened "the comparison's sensitivity is proven on one screenshot scenario ($KELDOR_SENSITIVITY_SCENARIOS, whose narrowed labels the wider feather changes on both devices), not all 18, and on Wine's device only, not on DXVK's: six runs of all 18, three on Wine's device, would outgrow the hour by our estimate, and with DXVK's three runs of that one scenario the step took 13 minutes on a busy machine"
else
  # Natively every scenario runs on all three devices, and the sensitivity is proven on all
  # screenshot scenarios on the stand-in and on Wine's device. On DXVK it is proven on the one
  # scenario whose narrowed labels the wider feather changes there too: three more runs of all
  # 18 would take the command past 45 minutes by the last native figures.
  export KELDOR_SENSITIVITY_DEVICES="wined3d dxvk:labels_screenshot_polish_at_1280x720"
fi

step "the simulated game"
bash scripts/test-sim.sh
step "the simulated game on Wine's own Direct3D 9 (wined3d over Mesa's llvmpipe, on Xvfb)"
bash scripts/test-sim-wined3d.sh ${wined3d_scenarios:+"$wined3d_scenarios"}
step "the simulated game on DXVK's Direct3D 9 (Proton's, over Mesa's lavapipe, on Xvfb)"
bash scripts/test-sim-dxvk.sh ${dxvk_scenarios:+"$dxvk_scenarios"}
step "the screenshots of the real devices compared with the stand-in's"
# The stand-in's pictures (build/sim/work) against each real device's (build/sim/<device>-work),
# at the devices' tolerance (scripts/compare-screenshots.sh says why it is looser than one
# device's). Where a device ran some scenarios only, the stand-in's pictures of those.
compare_with_standin() {
  local device=$1 scenarios=$2 standin_pictures=build/sim/work picture part parts
  if [ -n "$scenarios" ]; then
    standin_pictures=build/sim/work-$device
    rm -rf "$standin_pictures"
    mkdir -p "$standin_pictures"
    IFS=, read -ra parts <<< "$scenarios"
    for picture in build/sim/work/*.png; do
      for part in "${parts[@]}"; do
        [[ ${picture##*/} != *"$part"* ]] || { cp "$picture" "$standin_pictures/"; break; }
      done
    done
  fi
  bash scripts/compare-screenshots.sh --devices "$standin_pictures" "build/sim/$device-work"
}
compare_with_standin wined3d "$wined3d_scenarios"
compare_with_standin dxvk "$dxvk_scenarios"
step "the screenshot comparison sees a 2 % wider feather and a wrong texel offset"
bash scripts/tests/pixel_compare_sensitivity.sh
step "the long random play: 20,000 frames"
bash scripts/random-play.sh
SIMDEVICE_WINE=1 bash scripts/test-simdevice.sh

step "a preview of a settings file with bad values"
bash scripts/tests/preview_test.sh

step "the checker under Wine, in a folder named in Cyrillic and Chinese"
bash scripts/tests/checker_wine_test.sh
