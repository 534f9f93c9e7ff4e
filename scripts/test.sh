#!/usr/bin/env bash
# Runs every test: the Wine scripts against stand-ins, the native suites (plain and with
# ASan/UBSan), the checks on the built plug-in, the simulated game with the real plug-in (its
# scenarios on our stand-in device and on Wine's own Direct3D 9, their screenshots compared, the
# comparison's proof of sensitivity, and the long random play), and the simulated game's own
# Direct3D device. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# First, as they need no Wine: making the Wine prefix and running a program under Wine,
# against stand-ins that fail or hang.
echo "== the Wine scripts against stand-ins"
timeout 300 bash scripts/tests/setup_wine_retry_test.sh
timeout 120 bash scripts/tests/wine_run_test.sh
timeout 60 bash scripts/tests/wine_i386_path_test.sh
timeout 60 bash scripts/tests/xvfb_test.sh

bash scripts/setup-build.sh

echo "== native tests"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset native-sanitize -DKELDOR_BENCHMARKS=OFF >/dev/null
cmake --build --preset native-sanitize -j "$jobs"
ctest --preset native-sanitize -j "$jobs"

echo "== fuzz targets, ten seconds each from their seeds"
bash scripts/fuzz.sh 10

echo "== the plug-in"
bash scripts/build-plugin.sh
python3 scripts/check_asi.py build/plugin/KELDOR.Wheel.asi
python3 scripts/tests/release_zip_test.py

echo "== the simulated game"
bash scripts/test-sim.sh
echo "== the simulated game on Wine's own Direct3D 9 (wined3d over Mesa's llvmpipe, on Xvfb)"
bash scripts/test-sim-wined3d.sh
echo "== the screenshots of both devices compared"
# The stand-in's pictures (build/sim/work) against Wine's (build/sim/wined3d-work), at the
# devices' tolerance (scripts/compare-screenshots.sh says why it is looser than one device's).
bash scripts/compare-screenshots.sh --devices build/sim/work build/sim/wined3d-work
echo "== the screenshot comparison sees a 2 % wider feather and a wrong texel offset"
bash scripts/tests/pixel_compare_sensitivity.sh
echo "== the long random play: 20,000 frames"
bash scripts/random-play.sh
SIMDEVICE_WINE=1 bash scripts/test-simdevice.sh

echo "== a preview of a settings file with bad values"
bash scripts/tests/preview_test.sh

echo "== the checker under Wine, in a folder named in Cyrillic and Chinese"
bash scripts/tests/checker_wine_test.sh
