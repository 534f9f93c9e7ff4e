#!/usr/bin/env bash
# Lays out what a player copies into the game folder in dist/, from the cross build in
# build/plugin, and zips it: KELDOR.Wheel.zip, or the path given.
#   bash scripts/release.sh [output.zip]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/KELDOR.Wheel.zip}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
cd "$root"

for built in build/plugin/KELDOR.Wheel.asi build/plugin/KELDOR.Wheel.Check.exe; do
  if [ ! -f "$built" ]; then
    echo "release.sh: $built is missing; run scripts/build-plugin.sh first" >&2
    exit 1
  fi
done

rm -rf dist
mkdir -p dist/KELDOR.Wheel.Art
cp build/plugin/KELDOR.Wheel.asi build/plugin/KELDOR.Wheel.Check.exe KELDOR.Wheel.ini dist/
cp release/KELDOR.Wheel.txt release/KELDOR.Wheel.Labels.*.ini dist/
cp release/KELDOR.Wheel.Art/README.txt dist/KELDOR.Wheel.Art/
# A name of its own, so it does not clash with other mods' files in the game folder.
cp LICENSE dist/KELDOR.Wheel.LICENSE.txt

rm -f "$out"
(cd dist && zip -qrX "$out" KELDOR.Wheel.asi KELDOR.Wheel.ini KELDOR.Wheel.Art \
  KELDOR.Wheel.Check.exe KELDOR.Wheel.txt KELDOR.Wheel.LICENSE.txt KELDOR.Wheel.Labels.*.ini)
echo "release.sh: dist/ and $out"
