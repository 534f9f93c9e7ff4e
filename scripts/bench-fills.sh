#!/usr/bin/env bash
# Figures, not a test: the pixels each of the plug-in's passes writes per frame (the wheel, the
# background's copies, blur, shade and police glows, the HUD), in screens, counted by the
# stand-in device's rasteriser, beside the pixels the wheel and the HUD change.
#   scripts/bench-fills.sh [width height (1920 1080)]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-wine.sh
source scripts/wine-env.sh
asi=build/plugin/KELDOR.Wheel.asi
sim_build --plugin bench-fills
work=build/sim/fills-work
rm -rf "$work"
mkdir -p "$work"
wine_run '^fills done' build/sim/bench-fills.log \
  build/sim/keldor_sim.exe fills "$(winpath "$asi")" "$(winpath "$work")" "${1:-1920}" "${2:-1080}"
