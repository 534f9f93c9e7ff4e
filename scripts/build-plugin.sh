#!/usr/bin/env bash
# Cross-builds KELDOR.Wheel.asi and KELDOR.Wheel.Check.exe and lays out what a player copies
# into the game folder (dist/ and KELDOR.Wheel.zip, by scripts/release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-build.sh
cmake --preset plugin >/dev/null
cmake --build --preset plugin -j "$(nproc)"
bash scripts/release.sh
