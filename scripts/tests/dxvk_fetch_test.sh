#!/usr/bin/env bash
# How scripts/dxvk-fetch.sh takes DXVK's d3d9.dll from Debian trixie, against a stand-in
# apt-get whose dxvk-wine32 package holds a PE DLL, or a file that is not one. Needs no Wine,
# no root and no network; runs in seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fetch_lib="$here/../dxvk-fetch.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=scripts/tests/check.sh
source "$here/check.sh"

# The stand-in apt-get: `update` fails when $FAKE_APT=update-fails; `download` builds a
# dxvk-wine32 package of version 2.6+ds-1 whose d3d9.dll.so starts with $FAKE_DLL_MAGIC.
mkdir -p "$tmp/apt-bin"
cat > "$tmp/apt-bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
verb=${*: -1}
[ "$verb" = update ] || verb=${*: -2:1}
echo "$verb ${*: -1}" >> "$FAKE_APT_LOG"
case $verb in
  update)
    [ "${FAKE_APT:-}" != update-fails ] || { echo "E: The repository does not have a Release file."; exit 100; } ;;
  download)
    pkg=$(mktemp -d)
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/lib/dxvk/wine32"
    printf 'Package: dxvk-wine32\nVersion: 2.6+ds-1\nArchitecture: i386\nMaintainer: x <x@x>\nDescription: x\n' > "$pkg/DEBIAN/control"
    printf '%s-rest-of-the-dll' "$FAKE_DLL_MAGIC" > "$pkg/usr/lib/dxvk/wine32/d3d9.dll.so"
    printf 'MZ-another-dll' > "$pkg/usr/lib/dxvk/wine32/d3d11.dll.so"
    dpkg-deb -Zgzip --build "$pkg" "dxvk-wine32_2.6+ds-1_i386.deb" >/dev/null ;;
esac
STANDIN
chmod +x "$tmp/apt-bin/apt-get"
printf 'deb http://mirror.invalid/debian bookworm main\n' > "$tmp/sources.list"

# fetch_case NAME [VAR=VALUE...]: dxvk_fetch with the stand-in apt-get and a cache of NAME;
# sets $status, $out, $cache and $calls (the stand-in's log).
fetch_case() {
  local name=$1
  shift
  cache=$tmp/cache-$name
  status=0
  out=$(env KELDOR_DXVK_CACHE="$cache" KELDOR_APT_GET="$tmp/apt-bin/apt-get" FAKE_APT_LOG="$tmp/apt-$name.log" \
          KELDOR_APT_SOURCES="$tmp/sources.list" FAKE_DLL_MAGIC=MZ "$@" \
          bash -c 'source "$0"; dxvk_fetch' "$fetch_lib" 2>&1) || status=$?
  calls=$(cat "$tmp/apt-$name.log" 2>/dev/null || true)
}

echo "case: fetching DXVK"
fetch_case good
check "succeeds with the cache folder" [ "$status:$(tail -n 1 <<< "$out")" = "0:$cache" ]
check "keeps the package's d3d9.dll under its Windows name" [ "$(cat "$cache/d3d9.dll")" = "MZ-rest-of-the-dll" ]
check "keeps the package's version" [ "$(cat "$cache/version")" = "2.6+ds-1" ]
check "keeps nothing else of the package" [ "$(ls "$cache")" = "$(printf 'd3d9.dll\nversion')" ]
check "asks trixie's i386 package and installs nothing" [ "$calls" = "$(printf 'update update\ndownload dxvk-wine32:i386')" ]
: > "$tmp/apt-good.log"
fetch_case good
check "a second fetch takes the cache without apt" [ "$status:$(tail -n 1 <<< "$out"):$calls" = "0:$cache:" ]

echo "case: a package whose d3d9.dll.so is no PE file"
fetch_case not-pe FAKE_DLL_MAGIC=ELF
check "fails" [ "$status" -ne 0 ]
check "says why" said "setup-dxvk: cannot fetch DXVK: the package holds no PE file at /usr/lib/dxvk/wine32/d3d9.dll.so"
check "leaves no d3d9.dll" [ ! -e "$cache/d3d9.dll" ]

echo "case: trixie cannot be read"
fetch_case no-suite FAKE_APT=update-fails
check "fails" [ "$status" -ne 0 ]
check "says why, with apt's words" said "setup-dxvk: cannot fetch DXVK: apt-get update of trixie failed (E: The repository does not have a Release file.)"
check "leaves no d3d9.dll" [ ! -e "$cache/d3d9.dll" ]

if [ "$failures" -eq 0 ]; then
  echo "dxvk_fetch_test: PASS"
else
  echo "dxvk_fetch_test: FAIL ($failures checks failed)"
  exit 1
fi
