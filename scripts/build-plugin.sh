#!/usr/bin/env bash
# Cross-builds KELDOR.Wheel.asi and lays out what a player copies into the game folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-build.sh
cmake --preset plugin >/dev/null
cmake --build --preset plugin -j "$(nproc)"
rm -rf dist
mkdir -p dist/KELDOR.Wheel.Art
cp build/plugin/KELDOR.Wheel.asi KELDOR.Wheel.ini dist/
