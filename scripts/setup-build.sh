#!/usr/bin/env bash
# Installs what the native tests, the cross build and the fuzz targets (clang with its
# libFuzzer and sanitizer runtimes) need. Idempotent.
set -euo pipefail
need=()
for p in cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686 python3 zip clang libclang-rt-14-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
