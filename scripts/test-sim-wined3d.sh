#!/usr/bin/env bash
# Tier 2 on Wine's own Direct3D 9: every scenario of the simulated game, once, with the game's
# device made by Wine (wined3d, over Mesa's llvmpipe on an Xvfb screen) behind our recording
# layer. Scenarios that need the stand-in's controls (failure injection, a pure device) are
# reported as skipped with the reason. Prints one line per failure or skip and
# "N passed, M failed, K skipped"; non-zero on any failure.
#   scripts/test-sim-wined3d.sh [name filter]
# Screenshots go to build/sim/wined3d-work, named as test-sim.sh names them in build/sim/work.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wined3d-env.sh
asi=build/plugin/KELDOR.Wheel.asi
wined3d_start

# The GL renderer must be Mesa's software one: another renderer draws other pixels.
probe_log=build/sim/wined3d-probe.log
WINEDLLOVERRIDES="mscoree=;mshtml=;d3d9=b" wine_run '^renderer: ' "$probe_log" \
  build/sim/wined3d/keldor_gl_probe.exe || true
grep -q '^renderer: llvmpipe' "$probe_log" ||
  { echo "test-sim-wined3d: the OpenGL renderer is not Mesa's llvmpipe (see $probe_log)" >&2; exit 1; }

wined3d_choose_device
work=build/sim/wined3d-work
rm -rf "$work"
mkdir -p "$work"
echo "test-sim-wined3d: screenshots go to $work"
status=0
wine_run '^[0-9]+ passed, [0-9]+ failed' build/sim/test-sim-wined3d.log \
  build/sim/keldor_sim.exe test "$(winpath "$asi")" "$(winpath "$work")" "$@" || status=$?
wineserver -w || true
exit "$status"
