#!/usr/bin/env bash
# The long random play on the real plug-in in the simulated game: 20,000 frames of random
# keyboard, mouse, gamepad, focus and area changes (the suite plays a short form of it).
#   scripts/random-play.sh [seed] [frames]
# The seed (hex or decimal) defaults to the suite's; it is printed, so a failing play can be
# played again. Prints the play's figures and "N passed, M failed, K skipped".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-wine.sh
source scripts/wine-env.sh

asi=build/plugin/KELDOR.Wheel.asi
sim_build --plugin random-play

[ $# -ge 1 ] && export KELDOR_RANDOM_PLAY_SEED="$1"
export KELDOR_RANDOM_PLAY_FRAMES="${2:-20000}"
work=build/sim/random-play
rm -rf "$work"
mkdir -p "$work"
KELDOR_SIM_TIMEOUT="${KELDOR_SIM_TIMEOUT:-3600}" wine_run '^[0-9]+ passed, [0-9]+ failed' build/sim/random-play.log \
  build/sim/keldor_sim.exe test "$(winpath "$asi")" "$(winpath "$work")" random_play_
