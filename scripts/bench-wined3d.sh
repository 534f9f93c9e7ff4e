#!/usr/bin/env bash
# Figures, not a test: the plug-in's CPU cost per frame in the simulated game on Wine's own
# Direct3D 9 (wined3d over Mesa's llvmpipe, on Xvfb). The same frames (1920 x 1080 unless told) with the
# plug-in loaded and not loaded, for the closed wheel, the open wheel, the open wheel with its
# background, and the HUD; process CPU time (every thread: the game's, Wine's command stream,
# Mesa's rasteriser) and the game thread's alone, per frame and as a share of 16.7 ms.
# llvmpipe does a graphics card's work on the processor, so most of the difference is drawing
# (it grows with the screen); the plug-in's own instructions are counted by scripts/bench.sh.
#   scripts/bench-wined3d.sh [frames per run (300)] [runs (3)] [width height]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/real-device-env.sh
asi=build/plugin/KELDOR.Wheel.asi
real_device_start wined3d
real_device_choose wined3d
work=build/sim/bench-work
rm -rf "$work"
mkdir -p "$work"
KELDOR_SIM_TIMEOUT=${KELDOR_SIM_TIMEOUT:-3600} wine_run '^bench done' build/sim/bench-wined3d.log \
  build/sim/keldor_sim.exe bench "$(winpath "$asi")" "$(winpath "$work")" "${1:-300}" "${2:-3}" "${3:-1920}" "${4:-1080}"
wineserver -w || true
