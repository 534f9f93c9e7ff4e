#!/usr/bin/env bash
# Prepares 32-bit Wine under qemu user emulation for the simulated game: the packages, the
# binfmt_misc registration, a 32-bit Wine prefix kept between runs, and the font stand-ins
# "Segoe UI" and "Bahnschrift" (DejaVu fonts renamed) installed and registered in it.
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
need=()
for p in wine wine32:i386 qemu-user-static python3-fonttools fonts-dejavu-core; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || die "apt-get update failed"
  apt-get install -y -qq --no-install-recommends "${need[@]}" || die "could not install ${need[*]}"
fi

# i386 ELF binaries (Wine's loader) run through qemu.
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || die "cannot mount binfmt_misc"
fi
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
    > /proc/sys/fs/binfmt_misc/register || die "cannot register qemu-i386 with binfmt_misc"
fi
[ -x /usr/lib/wine/wine ] || die "/usr/lib/wine/wine (32-bit Wine) is missing"
wine --version >/dev/null 2>&1 || die "wine does not start"

# shellcheck source=scripts/wine-env.sh
source "$here/wine-env.sh"
ready="$WINEPREFIX/.keldor-ready"
if [ -e "$ready" ]; then
  echo "setup-wine: ready ($WINEPREFIX)"
  exit 0
fi

# A new 32-bit prefix: several minutes under qemu.
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  echo "setup-wine: creating the Wine prefix $WINEPREFIX (takes minutes under qemu)"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1 || die "wineboot could not create $WINEPREFIX"
  wineserver -w || true
fi
fonts="$WINEPREFIX/drive_c/windows/Fonts"
[ -d "$fonts" ] || die "the prefix $WINEPREFIX has no windows\\Fonts folder"

# Font stand-ins: free DejaVu faces under the names the plug-in asks DirectWrite for.
/usr/bin/python3 "$here/make-font-standins.py" /usr/share/fonts/truetype/dejavu "$fonts" \
  || die "could not make the font stand-ins"
reg="$WINEPREFIX/drive_c/keldor-fonts.reg"
cat > "$reg" <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]
"Segoe UI (TrueType)"="segoeui.ttf"
"Segoe UI Bold (TrueType)"="segoeuib.ttf"
"Bahnschrift (TrueType)"="bahnschrift.ttf"
EOF
wine regedit /S 'C:\keldor-fonts.reg' >/dev/null 2>&1 || die "could not register the fonts in the prefix"
touch "$ready"
echo "setup-wine: ready ($WINEPREFIX)"
