#!/usr/bin/env bash
# Installs what the native tests, the benchmarks, the cross build (ccache keeps the fault builds of
# scripts/tests/pixel_compare_sensitivity.sh cheap) and the fuzz targets (clang
# with its libFuzzer and sanitizer runtimes) need. Idempotent. libimgui-dev is the
# benchmarks' peer only: the build goes on without it.
set -euo pipefail
# shellcheck source=scripts/apt-install.sh
source "$(dirname "$0")/apt-install.sh"
apt_install_missing cmake g++ make ccache libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 python3 zip pkg-config valgrind clang \
  libclang-rt-14-dev
# The peer of the wheel benchmark; where the package cannot be had the benchmark runs alone.
if ! dpkg -s libimgui-dev >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends libimgui-dev ||
    echo "libimgui-dev could not be installed: the wheel benchmark runs without its Dear ImGui peer" >&2
fi
