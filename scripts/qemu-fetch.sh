# shellcheck shell=bash
# A current qemu-i386 for the machines whose kernel runs no 32-bit code. Debian 12's qemu 7.2
# makes every one of Wine's address-space probes search its whole table of guest pages, so a
# Wine prefix takes about 40 minutes and each Wine process a minute to start; qemu 10
# (bookworm-backports) makes the prefix in seconds. The package is fetched through a private
# apt configuration and unpacked into a cache folder: the machine's own apt sources, its
# installed packages and its upgrades stay exactly as they were.
#
# Sourced by scripts/wine-i386.sh and its test. From the environment:
#   KELDOR_QEMU_CACHE       the cache folder ($HOME/.cache/keldor-qemu)
#   KELDOR_QEMU_SUITE       the suite to fetch from (<this release's codename>-backports)
#   KELDOR_QEMU_MIRROR      the archive to fetch from (default: the one this machine's apt
#                           sources use for Debian itself)
#   KELDOR_QEMU_MIN_MAJOR   the oldest major version that is fast enough (10)
#   KELDOR_APT_GET          the apt-get to run (apt-get; the test puts a stand-in here)
#   KELDOR_APT_SOURCES      the machine's apt sources to read the mirror from
#                           (/etc/apt/sources.list and /etc/apt/sources.list.d/*)
# qemu_fetch prints the path of the cached qemu-i386 on its last line and returns 0, or says
# why it could not in one line on stderr and returns 1.

qemu_fetch_say() { echo "setup-wine: $*" >&2; }

# shellcheck source=scripts/apt-fetch.sh
source "$(dirname "${BASH_SOURCE[0]}")/apt-fetch.sh"

# The major version a qemu-i386 reports, or nothing when it does not run.
qemu_major_version() {
  "$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9][0-9]*\)\..*/\1/p' | head -n 1
}

qemu_fetch() {
  local cache=${KELDOR_QEMU_CACHE:-$HOME/.cache/keldor-qemu} min=${KELDOR_QEMU_MIN_MAJOR:-10}
  local codename suite mirror major bin deb
  bin=$cache/root/usr/bin/qemu-i386
  major=$(qemu_major_version "$bin")
  if [ -n "$major" ] && [ "$major" -ge "$min" ]; then
    echo "$bin"
    return 0
  fi

  codename=$(apt_fetch_release_codename)
  suite=${KELDOR_QEMU_SUITE:-${codename:+$codename-backports}}
  [ -n "$suite" ] || { qemu_fetch_say "cannot fetch qemu $min: /etc/os-release names no release"; return 1; }
  mirror=${KELDOR_QEMU_MIRROR:-$(apt_fetch_debian_mirror "$codename")}
  [ -n "$mirror" ] ||
    { qemu_fetch_say "cannot fetch qemu $min: no apt source of this machine serves $codename"; return 1; }

  rm -rf "$cache/root.new"
  qemu_fetch_say "fetching qemu-user from $suite into $cache"
  deb=$(apt_fetch_download "setup-wine: cannot fetch qemu $min" "$cache" "$mirror" "$suite" qemu-user) || return 1
  dpkg -x "$deb" "$cache/root.new" ||
    { qemu_fetch_say "cannot fetch qemu $min: $deb does not unpack"; return 1; }
  major=$(qemu_major_version "$cache/root.new/usr/bin/qemu-i386")
  if [ -z "$major" ] || [ "$major" -lt "$min" ]; then
    qemu_fetch_say "cannot fetch qemu $min: $suite's qemu-i386 is version ${major:-none (it does not run)}"
    rm -rf "$cache/root.new"
    return 1
  fi
  # Only the one emulator is kept of the package's many.
  find "$cache/root.new" -type f ! -name qemu-i386 -delete
  rm -rf "$cache/root" "$cache/apt/download"
  mv "$cache/root.new" "$cache/root"
  qemu_fetch_say "qemu-i386 $major from $suite is in $cache"
  echo "$bin"
}
