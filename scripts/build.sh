#!/usr/bin/env bash
# The main job: builds KELDOR.Wheel.asi into dist/ (with the settings file and the empty art
# folder, exactly what a player copies into the game folder, also zipped), then runs the
# built plug-in in the simulated game and says what it did there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-plugin.sh
(cd dist && rm -f ../KELDOR.Wheel.zip && zip -qr ../KELDOR.Wheel.zip KELDOR.Wheel.asi KELDOR.Wheel.ini KELDOR.Wheel.Art)
echo "Built dist/KELDOR.Wheel.asi, dist/KELDOR.Wheel.ini, dist/KELDOR.Wheel.Art/ and KELDOR.Wheel.zip"
bash scripts/run-sim.sh
