#!/usr/bin/env bash
# Prepares the third device of the simulated game on top of scripts/setup-wined3d.sh: DXVK's
# Direct3D 9, the one Proton runs for this game on Linux and the Steam Deck, drawing through
# Vulkan on Mesa's software renderer (lavapipe).
# - Mesa's 32-bit Vulkan (mesa-vulkan-drivers:i386, libvulkan1:i386) is installed with apt.
# - DXVK's d3d9.dll comes from Debian trixie's dxvk-wine32 (a PE DLL named d3d9.dll.so, with no
#   Linux dependencies). It is downloaded through a private apt configuration and unpacked into
#   $KELDOR_DXVK_CACHE (~/.cache/keldor-dxvk): nothing of trixie is installed, and the machine's
#   apt sources and upgrades stay as they were.
# Idempotent; fails with the reason when something cannot be had. Prints DXVK's version. The
# Vulkan device is checked where the device is first made (scripts/dxvk-env.sh).
set -euo pipefail
die() { echo "setup-dxvk: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "must run as root (apt-get)"
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-wined3d.sh" >/dev/null

# shellcheck source=scripts/apt-install.sh
source "$here/apt-install.sh"
apt_install_missing mesa-vulkan-drivers:i386 libvulkan1:i386 || exit 1
icd=/usr/share/vulkan/icd.d/lvp_icd.i686.json
[ -f "$icd" ] || die "Mesa's 32-bit software Vulkan ($icd) is missing after installing mesa-vulkan-drivers:i386"

# shellcheck source=scripts/dxvk-fetch.sh
source "$here/dxvk-fetch.sh"
cache=$(dxvk_fetch | tail -n 1) && [ -n "$cache" ] || exit 1
echo "setup-dxvk: ready (DXVK $(cat "$cache/version") in $cache, Mesa's 32-bit Vulkan)"
