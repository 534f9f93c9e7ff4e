#!/usr/bin/env bash
# The main job: builds KELDOR.Wheel.asi into dist/ (with the settings file, the art folder,
# the checker, the player's notes and the licence: exactly what a player copies into the game
# folder, also zipped), then runs the built plug-in in the simulated game and says what it
# did there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-plugin.sh
echo "Built dist/ (KELDOR.Wheel.asi, KELDOR.Wheel.ini, KELDOR.Wheel.Art/, KELDOR.Wheel.Check.exe, KELDOR.Wheel.txt, the licence) and KELDOR.Wheel.zip"
bash scripts/run-sim.sh
