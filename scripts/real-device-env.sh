# Sourced by the scripts that run the simulated game on a real Direct3D 9 (test-sim-real.sh,
# bench-real.sh, the sensitivity test). Run from the project's root. DEVICE is wined3d (Wine's
# own, over OpenGL on Mesa's llvmpipe) or dxvk (DXVK's, over Vulkan on Mesa's lavapipe).
#   real_device_start DEVICE   installs what the device needs, builds the plug-in and the
#                              simulator, starts Xvfb (stopped when the script ends)
#   real_device_probe DEVICE   checks that the device draws in software, as on every machine;
#                              prints what it found, fails with the reason
#   real_device_choose DEVICE  chooses the recording layer over DEVICE as the game's d3d9.dll
# shellcheck shell=bash
source scripts/wine-env.sh
source scripts/xvfb.sh

real_device_say() { echo "real-device: $*" >&2; }

real_device_start() {
  local device=$1
  case $device in
    wined3d) bash scripts/setup-wined3d.sh >/dev/null ;;
    dxvk) bash scripts/setup-dxvk.sh >/dev/null ;;
    *) real_device_say "no real device named $device"; return 1 ;;
  esac
  sim_build --plugin real-device || return 1
  if [ "$device" = dxvk ]; then
    # DXVK's DLL where the layer loads it from, with the probe beside it (a probe there loads
    # it as its own d3d9.dll).
    mkdir -p build/sim/dxvk/driver
    cp "${KELDOR_DXVK_CACHE:-$HOME/.cache/keldor-dxvk}/d3d9.dll" build/sim/wined3d/keldor_gl_probe.exe \
      build/sim/dxvk/driver/
  fi
  xvfb_start build/sim/xvfb
  # Wine's processes of this prefix that run now started without this display: let them end.
  wineserver -w || true
}

# DXVK over Mesa's software Vulkan: without the ICD named, Wine's Vulkan offered no surface
# extension and DXVK stopped at start. Its logs go to stderr only, its pipeline cache nowhere.
real_device_dxvk_env() {
  export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.i686.json
  export DXVK_LOG_PATH=none DXVK_STATE_CACHE=0 DXVK_LOG_LEVEL=${DXVK_LOG_LEVEL:-warn}
}

real_device_probe() {
  local device=$1 log=build/sim/$1-probe.log
  if [ "$device" = wined3d ]; then
    WINEDLLOVERRIDES="mscoree=;mshtml=;d3d9=b" wine_run '^renderer: ' "$log" \
      build/sim/wined3d/keldor_gl_probe.exe || true
    grep -q '^renderer: llvmpipe' "$log" ||
      { real_device_say "the OpenGL renderer is not Mesa's llvmpipe (see $log)"; return 1; }
    return 0
  fi
  (real_device_dxvk_env
   DXVK_LOG_LEVEL=info WINEDLLOVERRIDES="mscoree=;mshtml=;d3d9=n" wine_run '^adapter: ' "$log" \
     build/sim/dxvk/driver/keldor_gl_probe.exe 2>"$log.dxvk") >/dev/null || true
  local version adapter
  version=$(sed -n 's/^info: *DXVK: *//p' "$log.dxvk" | tr -d '\r' | head -n 1)
  adapter=$(sed -n 's/^adapter: //p' "$log" | head -n 1)
  echo "real-device: DXVK ${version:-(no version in its log, $log.dxvk)} on the Vulkan device ${adapter:-(none)}"
  [ -n "$version" ] || { real_device_say "DXVK did not start (see $log.dxvk)"; return 1; }
  # lavapipe names its device after the rasteriser it shares with llvmpipe.
  [[ $adapter == llvmpipe* ]] ||
    { real_device_say "the Vulkan device is not Mesa's lavapipe (see $log)"; return 1; }
}

# d3d9=n,b: the recording layer (DEVICE\d3d9.dll) as native; for wined3d the system's d3d9.dll,
# which the layer loads by its full path, as Wine's builtin one.
real_device_choose() {
  export WINEDLLOVERRIDES="mscoree=;mshtml=;d3d9=n,b"
  export KELDOR_SIM_DEVICE=$1
  [ "$1" != dxvk ] || real_device_dxvk_env
}

# real_device_ready DEVICE: the device started, its probe's line printed, and the layer for it
# put beside the simulator.
real_device_ready() {
  real_device_start "$1"
  real_device_probe "$1"
  real_device_choose "$1"
}
