#!/usr/bin/env bash
# Tier 2: every scenario of the simulated game against the built plug-in, in one Wine
# process. Prints one line per failure or skip and "N passed, M failed, K skipped"; non-zero
# on any failure.
#   scripts/test-sim.sh [name filter]
# Every scenario runs twice in that process; the second pass must print the same. With
# KELDOR_SIM_ONCE=1 they run once (scripts/test.sh under qemu).
# Screenshots the scenarios take are PNG files in build/sim/work. The random play runs 2,000
# frames here; scripts/random-play.sh plays 20,000.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-wine.sh
source scripts/wine-env.sh

# Always through the build, so the scenarios never test a stale plug-in (it is incremental).
asi=build/plugin/KELDOR.Wheel.asi
sim_build --plugin test-sim

work=build/sim/work
rm -rf "$work"
mkdir -p "$work"
echo "test-sim: screenshots go to $work"
passes=(--twice)
[ "${KELDOR_SIM_ONCE:-0}" != 1 ] || passes=()
wine_run '^[0-9]+ passed, [0-9]+ failed' build/sim/test-sim.log \
  build/sim/keldor_sim.exe test "$(winpath "$asi")" "$(winpath "$work")" "$@" "${passes[@]}"
