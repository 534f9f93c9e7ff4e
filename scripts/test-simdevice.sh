#!/bin/sh
# Builds and runs the native tests of the simulated host's stand-in Direct3D 9 device
# (rasteriser and PNG encoder) with the host compiler and GoogleTest.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SIMDEVICE_BUILD_DIR:-$root/build/simdevice-native}
cmake -S "$root/sim/d3d9/tests" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2
cd "$build"
ctest --output-on-failure
