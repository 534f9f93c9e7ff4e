#!/usr/bin/env bash
# Figures, not a test: the plug-in's cost per frame in the simulated game on a real Direct3D 9,
# Wine's own (wined3d over Mesa's llvmpipe) or DXVK's (over Mesa's lavapipe), on Xvfb. The same
# frames (1920 x 1080 unless told) with the plug-in loaded and not loaded, for the closed wheel,
# the open wheel, the open wheel with its background, and the HUD. Per frame: process CPU time
# (every thread), the plug-in's extra and its share of 16.7 ms, and the extra split into the game
# thread's CPU, its time outside the device's calls (our code) and inside them (the Direct3D
# runtime, as the recording layer clocks it), and the other threads' CPU (Mesa's rasteriser,
# Wine's command stream, DXVK's submission). These devices do a graphics card's work on the
# processor; the plug-in's own instructions are counted by scripts/bench.sh --callgrind.
# With KELDOR_BENCH_PERF=FILE the run is recorded by perf into FILE (samples by thread name:
# perf report -i FILE --sort comm).
#   scripts/bench-real.sh wined3d|dxvk [frames per run (300)] [runs (3)] [width height]
set -euo pipefail
cd "$(dirname "$0")/.."
device=${1:?usage: bench-real.sh wined3d|dxvk [frames] [runs] [width height]}
if [ -n "${KELDOR_BENCH_PERF:-}" ]; then
  # The whole run under perf, which follows every process and thread it starts.
  out=$KELDOR_BENCH_PERF
  unset KELDOR_BENCH_PERF
  exec perf record -q -F 49 -o "$out" -- bash "$0" "$@"
fi
shift
source scripts/real-device-env.sh
asi=build/plugin/KELDOR.Wheel.asi
real_device_ready "$device"
work=build/sim/bench-$device-work
rm -rf "$work"
mkdir -p "$work"
KELDOR_SIM_TIMEOUT=${KELDOR_SIM_TIMEOUT:-3600} wine_run '^bench done' "build/sim/bench-$device.log" \
  build/sim/keldor_sim.exe bench "$(winpath "$asi")" "$(winpath "$work")" \
  "${1:-300}" "${2:-3}" "${3:-1920}" "${4:-1080}"
wineserver -w || true
