# shellcheck shell=bash
# DXVK's Direct3D 9 for the simulated game: the d3d9.dll of Debian trixie's dxvk-wine32 (a PE
# DLL named d3d9.dll.so), downloaded through a private apt configuration (scripts/apt-fetch.sh)
# and kept alone in a cache folder with the package's version beside it.
# Sourced by scripts/setup-dxvk.sh and its test. From the environment:
#   KELDOR_DXVK_CACHE   the cache folder ($HOME/.cache/keldor-dxvk)
#   KELDOR_DXVK_SUITE   the suite to take dxvk-wine32 from (trixie)
#   KELDOR_DXVK_MIRROR  the archive (default: the one this machine's apt uses for Debian itself)
# dxvk_fetch prints the cache folder on its last line (d3d9.dll and version in it) and returns
# 0, or says why it could not in one line on stderr and returns 1.

# shellcheck source=scripts/apt-fetch.sh
source "$(dirname "${BASH_SOURCE[0]}")/apt-fetch.sh"

dxvk_is_pe() { [ "$(head -c 2 "$1" 2>/dev/null)" = MZ ]; }

dxvk_fetch() {
  local cache=${KELDOR_DXVK_CACHE:-$HOME/.cache/keldor-dxvk} suite=${KELDOR_DXVK_SUITE:-trixie}
  local what="setup-dxvk: cannot fetch DXVK" codename mirror deb dll
  if dxvk_is_pe "$cache/d3d9.dll" && [ -s "$cache/version" ]; then
    echo "$cache"
    return 0
  fi
  codename=$(apt_fetch_release_codename)
  mirror=${KELDOR_DXVK_MIRROR:-$(apt_fetch_debian_mirror "$codename")}
  [ -n "$mirror" ] || { echo "$what: no apt source of this machine serves ${codename:-this release}" >&2; return 1; }
  echo "setup-dxvk: fetching dxvk-wine32 from $suite into $cache" >&2
  deb=$(apt_fetch_download "$what" "$cache" "$mirror" "$suite" dxvk-wine32:i386) || return 1
  rm -rf "$cache/root"
  dpkg -x "$deb" "$cache/root" || { echo "$what: $deb does not unpack" >&2; return 1; }
  dll=$cache/root/usr/lib/dxvk/wine32/d3d9.dll.so
  if ! dxvk_is_pe "$dll"; then
    echo "$what: the package holds no PE file at /usr/lib/dxvk/wine32/d3d9.dll.so" >&2
    rm -rf "$cache/root"
    return 1
  fi
  # Only the one DLL is kept, with the package's version.
  dpkg-deb -f "$deb" Version > "$cache/version.new"
  cp "$dll" "$cache/d3d9.dll.new"
  mv "$cache/d3d9.dll.new" "$cache/d3d9.dll"
  mv "$cache/version.new" "$cache/version"
  rm -rf "$cache/root" "$cache/apt"
  echo "$cache"
}
