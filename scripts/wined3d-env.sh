# Sourced by the scripts that run the simulated game on Wine's own Direct3D 9 (test-sim-wined3d.sh,
# bench-wined3d.sh): wined3d_start installs what the tier needs, builds the plug-in and the
# simulator, starts Xvfb (stopped when the script ends) and chooses the recording layer as the
# game's d3d9.dll. Run from the project's root.
# shellcheck shell=bash
source scripts/wine-env.sh
source scripts/xvfb.sh

wined3d_start() {
  bash scripts/setup-wined3d.sh >/dev/null
  bash scripts/build-plugin.sh >/dev/null
  [ -f build/plugin/KELDOR.Wheel.asi ] || { echo "wined3d: the plug-in was not built" >&2; return 1; }
  cmake -S sim -B build/sim -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/sim -j "$(nproc)" >/dev/null
  xvfb_start build/sim/xvfb
  # Wine's processes of this prefix that run now started without this display: let them end.
  wineserver -w || true
}

# d3d9=n,b: the recording layer (wined3d\d3d9.dll) as native, the system's d3d9.dll it loads
# as Wine's builtin one.
wined3d_choose_device() {
  export WINEDLLOVERRIDES="mscoree=;mshtml=;d3d9=n,b"
  export KELDOR_SIM_DEVICE=wined3d
}
