#!/usr/bin/env bash
# Prepares 32-bit Wine for the simulated game: the packages, the way 32-bit programs run here
# (natively where the kernel runs them, else through qemu user emulation registered with
# binfmt_misc), a 32-bit Wine prefix kept between runs, and the font stand-ins "Segoe UI" and
# "Bahnschrift" (DejaVu fonts renamed) installed and registered in it.
# Idempotent; fails loudly with the reason when the machine cannot do it.
#
# The prefix lives in $KELDOR_WINEPREFIX (default ~/.cache/keldor-sim-wine); the other
# scripts source scripts/wine-env.sh to use it.
set -euo pipefail
die() { echo "setup-wine: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "must run as root (apt-get, binfmt_misc)"
here="$(cd "$(dirname "$0")" && pwd)"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
# shellcheck source=scripts/apt-install.sh
source "$here/apt-install.sh"
apt_install_missing wine wine32:i386 python3-fonttools fonts-dejavu-core || exit 1

# shellcheck source=scripts/qemu-fetch.sh
source "$here/qemu-fetch.sh"
# shellcheck source=scripts/wine-i386.sh
source "$here/wine-i386.sh"
install_qemu() {
  dpkg -s qemu-user-static >/dev/null 2>&1 && return 0
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static ||
    { echo "setup-wine: could not install qemu-user-static" >&2; return 1; }
}
wine_i386_choose qemu_fetch install_qemu || die "no way to run 32-bit programs"
qemu_major=
[ "$wine_i386_path" != qemu ] || qemu_major=$(qemu_major_version "$wine_i386_qemu")

# Limits that fit the path (see scripts/wine-prefix.sh); what the environment says wins.
# Natively a prefix is made in about 10 s, so one that is not ready in 3 minutes is broken;
# under qemu 10 it took 15 s, so one not ready in 6 is.
if [ "$wine_i386_path" = native ] || [ "${qemu_major:-0}" -ge "${KELDOR_QEMU_MIN_MAJOR:-10}" ]; then
  slow=1 pace="seconds natively"
  [ "$wine_i386_path" = native ] || slow=2 pace="seconds under qemu $qemu_major"
  export KELDOR_WINEBOOT_TIMEOUT=${KELDOR_WINEBOOT_TIMEOUT:-$((180 * slow))}
  export KELDOR_WINE_STALL_TIMEOUT=${KELDOR_WINE_STALL_TIMEOUT:-$((120 * slow))}
  export KELDOR_WINE_SETUP_TIMEOUT=${KELDOR_WINE_SETUP_TIMEOUT:-$((600 * slow))}
  export KELDOR_WINE_RUN_TIMEOUT=${KELDOR_WINE_RUN_TIMEOUT:-$((180 * slow))}
  export KELDOR_WINE_PROGRESS=${KELDOR_WINE_PROGRESS:-10}
  export KELDOR_WINE_GRACE=${KELDOR_WINE_GRACE:-$((20 * slow))}
  export wine_prefix_pace=$pace
else
  export wine_prefix_pace="minutes under qemu"
fi
[ -x /usr/lib/wine/wine ] || die "/usr/lib/wine/wine (32-bit Wine) is missing"
wine --version >/dev/null 2>&1 || die "wine does not start"

# shellcheck source=scripts/wine-env.sh
source "$here/wine-env.sh"
# shellcheck source=scripts/wine-prefix.sh
source "$here/wine-prefix.sh"
# Only the Wine commands get the prefix in their environment: that is how the prefix's
# processes are told apart from this script's own.
export -n WINEPREFIX
ready="$WINEPREFIX/.keldor-ready"
if [ -e "$ready" ] && wine_prefix_problem "$WINEPREFIX" >/dev/null; then
  echo "setup-wine: ready ($WINEPREFIX)"
  exit 0
fi

# One setup at a time for a prefix; the second waits and then finds it ready.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
if ! flock -n 9; then
  echo "setup-wine: another setup-wine is preparing $WINEPREFIX; waiting for it"
  flock -w "${KELDOR_WINE_SETUP_TIMEOUT:-5400}" 9 || die "another setup-wine still holds $WINEPREFIX.lock"
fi
if [ -e "$ready" ]; then
  if problem=$(wine_prefix_problem "$WINEPREFIX"); then
    echo "setup-wine: ready ($WINEPREFIX)"
    exit 0
  fi
  echo "setup-wine: $WINEPREFIX was marked ready, but $problem; making it again"
  rm -f "$ready"
fi

# A new 32-bit prefix: seconds natively, minutes under qemu, more on a busy machine.
if ! problem=$(wine_prefix_problem "$WINEPREFIX"); then
  [ ! -e "$WINEPREFIX" ] || echo "setup-wine: $WINEPREFIX is not complete ($problem); making it again"
  wine_prefix_create "$WINEPREFIX" || exit 1
fi
fonts="$WINEPREFIX/drive_c/windows/Fonts"

# Font stand-ins: free DejaVu faces under the names the plug-in asks DirectWrite for.
/usr/bin/python3 "$here/make-font-standins.py" /usr/share/fonts/truetype/dejavu "$fonts" \
  || die "could not make the font stand-ins"
fonts_reg=(
  '"Segoe UI (TrueType)"="segoeui.ttf"'
  '"Segoe UI Bold (TrueType)"="segoeuib.ttf"'
  '"Bahnschrift (TrueType)"="bahnschrift.ttf"'
)
reg="$WINEPREFIX/drive_c/keldor-fonts.reg"
printf '%s\n' REGEDIT4 '' '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]' \
  "${fonts_reg[@]}" > "$reg"
# Judged by system.reg, which the server writes once the last process of the prefix ended.
fonts_registered() {
  local value
  for value in "${fonts_reg[@]}"; do
    grep -qF "$value" "$WINEPREFIX/system.reg" || return 1
  done
}
try=0
until fonts_registered; do
  try=$((try + 1))
  [ "$try" -le "${KELDOR_WINE_ATTEMPTS:-3}" ] || die "could not register the fonts in $WINEPREFIX"
  echo "setup-wine: registering the font stand-ins in the prefix (try $try)"
  wine_prefix_done=fonts_registered wine_prefix_run "$WINEPREFIX" "${KELDOR_WINE_RUN_TIMEOUT:-1800}" regedit wine regedit /S 'C:\keldor-fonts.reg' || true
done
touch "$ready"
echo "setup-wine: ready ($WINEPREFIX)"
