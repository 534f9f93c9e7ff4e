#!/usr/bin/env bash
# Prepares the wined3d tier on top of scripts/setup-wine.sh: an X server without a screen (Xvfb)
# and Mesa's 32-bit OpenGL, on which Wine's own Direct3D 9 draws in software (llvmpipe).
# Idempotent; fails with the reason when a package cannot be had.
set -euo pipefail
die() { echo "setup-wined3d: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "must run as root (apt-get)"
bash "$(dirname "$0")/setup-wine.sh"

# shellcheck source=scripts/apt-install.sh
source "$(dirname "$0")/apt-install.sh"
apt_install_missing xvfb xauth libgl1-mesa-dri:i386 libgl1:i386 libglx-mesa0:i386 || exit 1
command -v Xvfb >/dev/null || die "Xvfb is missing after installing xvfb"
[ -e /usr/lib/i386-linux-gnu/dri/swrast_dri.so ] ||
  die "Mesa's 32-bit software renderer (/usr/lib/i386-linux-gnu/dri/swrast_dri.so) is missing"
echo "setup-wined3d: ready (Xvfb, Mesa's 32-bit OpenGL)"
