#!/usr/bin/env bash
# Prepares 32-bit Wine under qemu user emulation for the simulated host. Idempotent;
# fails loudly with the reason when the machine cannot do it.
set -euo pipefail
die() { echo "setup-wine: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "must run as root (apt-get, binfmt_misc)"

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
echo "setup-wine: ready"
