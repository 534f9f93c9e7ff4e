#!/usr/bin/env bash
# Tests of the simulated host's stand-in Direct3D 9 device.
#  1. Native: the rasteriser and the PNG encoder with GoogleTest (host compiler), plus a PNG
#     decoded by Python's zlib.
#  2. Under Wine, when MinGW and a prepared Wine prefix are there (scripts/setup-wine.sh):
#     d3d9.dll itself, driven through the real interfaces by sim_d3d9_check.exe.
#     Set SIMDEVICE_WINE=0 to skip it, 1 to require it.
if [ -z "${BASH_VERSION:-}" ]; then exec bash "$0" "$@"; fi
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SIMDEVICE_BUILD_DIR:-$root/build/simdevice}

echo "== stand-in d3d9 device: native tests"
# A build folder configured from the device's earlier place in the tree is started afresh.
if ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root/sim/devices/standin/tests" "$build/native/CMakeCache.txt" 2>/dev/null; then
  rm -rf "$build/native"
fi
cmake -S "$root/sim/devices/standin/tests" -B "$build/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/native" -j2
(cd "$build/native" && ctest --output-on-failure)

want_wine=${SIMDEVICE_WINE:-auto}
[ "$want_wine" = 0 ] && exit 0
. "$root/scripts/wine-env.sh"
if [ "$want_wine" = auto ]; then
  if ! command -v i686-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
     [ ! -e "$WINEPREFIX/.keldor-ready" ]; then
    echo "== stand-in d3d9 device under Wine: skipped (no MinGW, Wine or prepared prefix)"
    exit 0
  fi
fi

echo "== stand-in d3d9 device under Wine"
project="$build/mingw-project"
mkdir -p "$project"
cat > "$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(simdevice_check CXX)
add_subdirectory("$root/sim/devices" devices)
CMAKE
cmake -S "$project" -B "$build/mingw" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/mingw" --target sim_d3d9 sim_d3d9_check -j2
cd "$build/mingw/devices/standin"
# The program sits beside our d3d9.dll; native first so Wine's own d3d9 is not taken instead.
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;d3d9=n" wine_run '^[0-9]+ of [0-9]+ device checks passed' \
  "$build/mingw/devices/standin/check.log" sim_d3d9_check.exe "$(winpath "$build/mingw/devices/standin/check.png")"
python3 - "$build/mingw/devices/standin/check.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", data[16:24])
at, raw = 8, b""
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        raw += data[at + 8:at + 8 + length]
    at += 12 + length
pixels = zlib.decompress(raw)
assert (width, height) == (20, 10) and pixels[1:5] == bytes([0x33, 0x66, 0x99, 0xFF]), pixels[:5]
print("screenshot decodes: %dx%d, first pixel #336699" % (width, height))
PY
