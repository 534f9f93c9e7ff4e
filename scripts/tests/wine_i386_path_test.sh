#!/usr/bin/env bash
# How scripts/wine-i386.sh chooses between native 32-bit and qemu, against a stand-in
# binfmt_misc folder and a stand-in probe that runs "natively" or "through qemu" as the
# folder's entries say; and how scripts/qemu-fetch.sh fetches a current qemu, against a
# stand-in apt-get. Needs no Wine, no root and no network; runs in seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../wine-i386.sh"
fetch_lib="$here/../qemu-fetch.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The probe: an enabled qemu-i386 entry (or, where there is none or it was removed with -1, a
# registration of one) runs it through qemu, unless $FAKE_QEMU_BROKEN; otherwise it runs only
# where $FAKE_NATIVE=1, as the kernel would.
cat > "$tmp/probe" <<'EOF'
#!/usr/bin/env bash
entry=$FAKE_BINFMT/qemu-i386
state=none
[ ! -e "$entry" ] || state=$(head -n 1 "$entry")
case $state in
  enabled|1) qemu=1 ;;
  none|-1) if grep -q '^:qemu-i386:M::' "$FAKE_BINFMT/register" 2>/dev/null; then qemu=1; else qemu=0; fi ;;
  *) qemu=0 ;;
esac
if [ "$qemu" = 1 ] && [ -z "${FAKE_QEMU_BROKEN:-}" ]; then exit 42; fi
if [ "$qemu" = 0 ] && [ "${FAKE_NATIVE:-0}" = 1 ]; then exit 42; fi
echo "cannot execute binary file: Exec format error" >&2
exit 126
EOF
chmod +x "$tmp/probe"

# A current qemu, and the fetch step that finds it (or fails with a reason, where
# $FAKE_FETCH=fail).
current=$tmp/qemu10/qemu-i386
mkdir -p "$tmp/qemu10"
printf '#!/bin/sh\necho "qemu-i386 version 10.0.2"\n' > "$current"
chmod +x "$current"
cat > "$tmp/fetch" <<EOF
#!/usr/bin/env bash
if [ "\${FAKE_FETCH:-}" = fail ]; then
  echo "setup-wine: cannot fetch qemu 10: the stand-in says no" >&2
  exit 1
fi
echo "setup-wine: fetching qemu" >&2
echo "$current"
EOF
chmod +x "$tmp/fetch"

# shellcheck source=scripts/tests/check.sh
source "$here/check.sh"

# run_case NAME ENTRY [VAR=VALUE...]: a binfmt folder with an empty register file, another
# party's entry, and a qemu-i386 entry reading ENTRY ("" for none) that runs $interpreter;
# sets $dir, $status, $out, $path and $prepared (whether Debian's own qemu was installed).
interpreter=$current
run_case() {
  local name=$1 entry=$2
  shift 2
  dir=$tmp/$name
  mkdir -p "$dir"
  : > "$dir/register"
  printf 'enabled\ninterpreter /usr/bin/python3.11\n' > "$dir/python3.11"
  [ -z "$entry" ] || printf '%s\nflags: F\ninterpreter %s\n' "$entry" "$interpreter" > "$dir/qemu-i386"
  status=0
  out=$(env KELDOR_BINFMT_DIR="$dir" KELDOR_I386_PROBE="$tmp/probe" FAKE_BINFMT="$dir" "$@" \
          bash -c 'source "$0"; wine_i386_choose "$1" touch "$2/prepared" && echo "path=$wine_i386_path"' \
          "$lib" "$tmp/fetch" "$dir" 2>&1) || status=$?
  path=$(sed -n 's/^path=//p' <<< "$out")
  prepared=no
  [ ! -e "$dir/prepared" ] || prepared=yes
}
other_untouched() { [ "$(head -n 1 "$dir/python3.11")" = enabled ]; }
registered() { grep -q "^:qemu-i386:M::.*:$1:F\$" "$dir/register"; }

echo "case: 32-bit runs natively, nothing registered"
run_case native "" FAKE_NATIVE=1
check "takes the native path" [ "$status:$path" = 0:native ]
check "says which path it took" said "32-bit path: native"
check "registers nothing" [ ! -s "$dir/register" ]
check "fetches and installs no qemu" [ "$prepared" = no ] && ! said "fetching qemu"

echo "case: 32-bit does not run natively, nothing registered"
run_case fallback "" FAKE_NATIVE=0
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "says which path it took, with which qemu" said "32-bit path: qemu user emulation with $current"
check "installs no Debian qemu" [ "$prepared" = no ]
check "registers the fetched qemu-i386 for i386 ELF files" \
  grep -q '^:qemu-i386:M::\\x7fELF\\x01\\x01\\x01.*\\x02\\x00\\x03\\x00:.*:'"$current"':F$' "$dir/register"
check "leaves another entry alone" other_untouched

echo "case: 32-bit does not run natively, and no current qemu can be fetched"
run_case no-fetch "" FAKE_NATIVE=0 FAKE_FETCH=fail
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "passes on the fetch's reason" said "cannot fetch qemu 10: the stand-in says no"
check "warns, naming the cost" \
  said "WARNING: no current qemu; falling back to Debian 12's /usr/bin/qemu-i386-static, under which each Wine process takes a minute to start"
check "installs Debian's qemu" [ "$prepared" = yes ]
check "registers Debian's qemu-i386" registered /usr/bin/qemu-i386-static

echo "case: 32-bit does not run natively, and an earlier run registered Debian's older qemu"
interpreter=/usr/bin/qemu-i386-static
run_case old-entry enabled FAKE_NATIVE=0
interpreter=$current
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "removes the old entry" [ "$(cat "$dir/qemu-i386")" = -1 ]
check "registers the current qemu in its place" registered "$current"
check "says so in one line" \
  [ "$(grep -c "replacing the qemu-i386 entry of binfmt_misc, which ran /usr/bin/qemu-i386-static, with $current" <<< "$out")" = 1 ]
check "leaves another entry alone" other_untouched

echo "case: 32-bit runs natively, and an earlier run left qemu-i386 enabled"
run_case stale enabled FAKE_NATIVE=1
check "takes the native path" [ "$status:$path" = 0:native ]
check "switches the qemu-i386 entry off" [ "$(cat "$dir/qemu-i386")" = 0 ]
check "says so in one line" [ "$(grep -c "switched off the qemu-i386 entry" <<< "$out")" = 1 ]
check "registers nothing" [ ! -s "$dir/register" ]
check "leaves another entry alone" other_untouched

echo "case: 32-bit runs natively, and KELDOR_I386_PATH=qemu"
run_case forced "" FAKE_NATIVE=1 KELDOR_I386_PATH=qemu
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "says it did not probe" said "KELDOR_I386_PATH=qemu: taking the qemu path without probing native 32-bit"
check "registers the fetched qemu-i386" registered "$current"

echo "case: KELDOR_I386_PATH=fast"
run_case bad-choice "" FAKE_NATIVE=1 KELDOR_I386_PATH=fast
check "fails" [ "$status" -ne 0 ]
check "says what it takes" said "KELDOR_I386_PATH=fast: expected auto or qemu"
check "registers nothing" [ ! -s "$dir/register" ]

echo "case: 32-bit does not run natively, and the current qemu-i386 is enabled already"
run_case kept enabled FAKE_NATIVE=0
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "leaves the entry on after probing without it" [ "$(cat "$dir/qemu-i386")" = 1 ]
check "registers nothing twice" [ ! -s "$dir/register" ]

echo "case: 32-bit does not run natively, and the current qemu-i386 was switched off"
run_case off disabled FAKE_NATIVE=0
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "switches the entry on" [ "$(cat "$dir/qemu-i386")" = 1 ]

echo "case: 32-bit runs neither natively nor through qemu"
run_case neither "" FAKE_NATIVE=0 FAKE_QEMU_BROKEN=1
check "fails" [ "$status" -ne 0 ]
check "says why" said "32-bit programs run neither natively nor through qemu-i386"

# --- fetching qemu through a private apt configuration ----------------------------------------
# The stand-in apt-get: "update" fails where $FAKE_APT=update-fails; "download" builds a
# qemu-user package whose qemu-i386 reports version $FAKE_QEMU_VERSION. Every call is logged
# with the options that matter.
mkdir -p "$tmp/apt-bin"
cat > "$tmp/apt-bin/apt-get" <<'EOF'
#!/usr/bin/env bash
verb=${*: -1}
[ "$verb" = update ] || verb=${*: -2:1}
printf '%s' "$verb" >> "$FAKE_APT_LOG"
for arg in "$@"; do case $arg in Dir::Etc::SourceList=*|Dir::State::Lists=*) printf ' %s' "$arg" >> "$FAKE_APT_LOG" ;; esac; done
echo >> "$FAKE_APT_LOG"
case $verb in
  update)
    [ "${FAKE_APT:-}" != update-fails ] || { echo "E: The repository does not have a Release file."; exit 100; } ;;
  download)
    pkg=$(mktemp -d)
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/bin"
    printf 'Package: qemu-user\nVersion: 1\nArchitecture: amd64\nMaintainer: x <x@x>\nDescription: x\n' > "$pkg/DEBIAN/control"
    printf '#!/bin/sh\necho "qemu-i386 version %s.0.2"\n' "$FAKE_QEMU_VERSION" > "$pkg/usr/bin/qemu-i386"
    printf '#!/bin/sh\n' > "$pkg/usr/bin/qemu-arm"
    chmod +x "$pkg/usr/bin/qemu-i386" "$pkg/usr/bin/qemu-arm"
    dpkg-deb -Zgzip --build "$pkg" "qemu-user_1_amd64.deb" >/dev/null ;;
esac
EOF
chmod +x "$tmp/apt-bin/apt-get"
# The machine's apt sources: a one-line file for another archive, and a deb822 file with a
# source stanza and the release's own.
mkdir -p "$tmp/sources"
printf 'deb [arch=amd64 signed-by=/k.gpg] http://other.invalid/apt stable main\n' > "$tmp/sources/other.list"
printf '%s\n' 'Types: deb-src' 'URIs: http://src.invalid/debian' 'Suites: bookworm' 'Components: main' '' \
  'Types: deb' 'URIs: http://mirror.invalid/debian' 'Suites: bookworm bookworm-updates' 'Components: main' \
  > "$tmp/sources/debian.sources"

# fetch_case NAME [VAR=VALUE...]: qemu_fetch with the stand-in apt-get and a cache of NAME;
# sets $status, $out, $cache and $calls (the stand-in's log).
fetch_case() {
  local name=$1
  shift
  cache=$tmp/cache-$name
  status=0
  out=$(env KELDOR_QEMU_CACHE="$cache" KELDOR_APT_GET="$tmp/apt-bin/apt-get" FAKE_APT_LOG="$tmp/apt-$name.log" \
          KELDOR_APT_SOURCES="$tmp/sources/other.list $tmp/sources/debian.sources" KELDOR_QEMU_SUITE=bookworm-backports \
          FAKE_QEMU_VERSION=10 "$@" bash -c 'source "$0"; qemu_fetch' "$fetch_lib" 2>&1) || status=$?
  calls=$(cat "$tmp/apt-$name.log" 2>/dev/null || true)
}

echo "case: fetching qemu 10"
fetch_case good
check "succeeds with the cached path" [ "$status:$(tail -n 1 <<< "$out")" = "0:$cache/root/usr/bin/qemu-i386" ]
check "the cached qemu runs" [ "$("$cache/root/usr/bin/qemu-i386" --version)" = "qemu-i386 version 10.0.2" ]
check "keeps only qemu-i386 of the package" [ ! -e "$cache/root/usr/bin/qemu-arm" ]
check "reads only its own source list, naming the machine's mirror" \
  grep -qx 'deb \[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg\] http://mirror.invalid/debian bookworm-backports main' "$cache/apt/sources.list"
check "keeps apt's lists in the cache" grep -q "^update Dir::Etc::SourceList=$cache/apt/sources.list Dir::State::Lists=$cache/apt/lists\$" <<< "$calls"
check "downloads qemu-user, installs nothing" [ "$(cut -d' ' -f1 <<< "$calls" | tr '\n' ' ')" = "update download " ]
: > "$tmp/apt-good.log"
fetch_case good
check "a second fetch takes the cache without apt" [ "$status:$(tail -n 1 <<< "$out"):$calls" = "0:$cache/root/usr/bin/qemu-i386:" ]

echo "case: fetching qemu when the suite cannot be read"
fetch_case no-suite FAKE_APT=update-fails
check "fails" [ "$status" -ne 0 ]
check "says why, with apt's words" said "cannot fetch qemu 10: apt-get update of bookworm-backports failed (E: The repository does not have a Release file.)"
check "leaves no interpreter" [ ! -e "$cache/root/usr/bin/qemu-i386" ]

echo "case: fetching qemu when the suite holds an older one"
fetch_case old FAKE_QEMU_VERSION=7
check "fails" [ "$status" -ne 0 ]
check "says why" said "cannot fetch qemu 10: bookworm-backports's qemu-i386 is version 7"
check "leaves no interpreter" [ ! -e "$cache/root/usr/bin/qemu-i386" ]

echo "case: fetching qemu when no apt source serves the release"
fetch_case no-mirror KELDOR_APT_SOURCES="$tmp/sources/other.list"
check "fails" [ "$status" -ne 0 ]
check "says why" said "no apt source of this machine serves"
check "asks apt nothing" [ -z "$calls" ]

echo "case: the probe the script makes"
probe=$tmp/real-probe
bash -c 'source "$0"; wine_i386_make_probe "$1"' "$lib" "$probe"
out=$(od -An -tx1 -N4 "$probe")
check "is a 96-byte ELF file" [ "$(stat -c %s "$probe") $(echo $out)" = "96 7f 45 4c 46" ]
status=0
"$probe" 2>/dev/null || status=$?
runs="natively or through binfmt_misc"
if [ "$status" = 126 ]; then
  # A kernel without 32-bit support, before setup-wine.sh registered qemu: run it through the
  # cached one, where an earlier run fetched it.
  cached=${KELDOR_QEMU_CACHE:-$HOME/.cache/keldor-qemu}/root/usr/bin/qemu-i386
  if [ -x "$cached" ]; then
    status=0
    "$cached" "$probe" || status=$?
    runs="through $cached"
  else
    runs=
    echo "  skipped: exits 42 (this kernel runs no 32-bit programs, and no qemu-i386 is fetched yet)"
  fi
fi
out="probe status $status $runs"
[ -z "$runs" ] || check "exits 42 on this machine ($runs)" [ "$status" = 42 ]

if [ "$failures" -eq 0 ]; then
  echo "wine_i386_path_test: PASS"
else
  echo "wine_i386_path_test: FAIL ($failures checks failed)"
  exit 1
fi
