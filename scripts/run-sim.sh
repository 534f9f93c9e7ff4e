#!/usr/bin/env bash
# Runs the built plug-in in the simulated game with the default settings and tells in
# plain words what it changed in the game, which frames ran, and that unloading gave the
# game back unchanged. Then writes screenshots of the open wheel at 1920 x 1080 as PNG files
# into build/sim/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-wine.sh
source scripts/wine-env.sh

asi=build/plugin/KELDOR.Wheel.asi
[ -f "$asi" ] || { echo "run-sim: build the plug-in first (scripts/build-plugin.sh)" >&2; exit 1; }

sim_build

work=build/sim/demo
rm -rf "$work"
mkdir -p "$work"
args=(demo "$(winpath "$asi")" "$(winpath "$work")")
# The shipped settings file holds the defaults; without it every default applies anyway.
[ -f KELDOR.Wheel.ini ] && args+=("$(winpath KELDOR.Wheel.ini)")
shots=build/sim/screenshots
rm -rf "$shots"
mkdir -p "$shots"
args+=(--screenshots "$(winpath "$shots")")
# It ends with where the screenshots are, or, after a crash, with the counts.
wine_run '^Screenshots of the open wheel|^[0-9]+ passed, [0-9]+ failed' build/sim/run-sim.log \
  build/sim/keldor_sim.exe "${args[@]}"
