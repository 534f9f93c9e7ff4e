#!/usr/bin/env bash
# Tier 2 on a real Direct3D 9: every scenario of the simulated game, once, with the game's device
# made by Wine (wined3d, over Mesa's llvmpipe) or DXVK (over Mesa's lavapipe), on an Xvfb screen,
# behind our recording layer. Scenarios that need the stand-in's controls (failure injection, a
# pure device) are reported as skipped with the reason. Prints one line per failure or skip and
# "N passed, M failed, K skipped"; non-zero on any failure.
#   scripts/test-sim-real.sh wined3d|dxvk [name filter]
# Screenshots go to build/sim/<device>-work, named as test-sim.sh names them in build/sim/work.
set -euo pipefail
cd "$(dirname "$0")/.."
device=${1:?usage: scripts/test-sim-real.sh wined3d|dxvk [name filter]}
shift
source scripts/real-device-env.sh
asi=build/plugin/KELDOR.Wheel.asi
real_device_ready "$device"
work=build/sim/$device-work
rm -rf "$work"
mkdir -p "$work"
echo "test-sim-real: $device, screenshots go to $work"
status=0
wine_run '^[0-9]+ passed, [0-9]+ failed' "build/sim/test-sim-$device.log" \
  build/sim/keldor_sim.exe test "$(winpath "$asi")" "$(winpath "$work")" "$@" || status=$?
wineserver -w || true
exit "$status"
