# shellcheck shell=bash
# Sourced by the set-up scripts. apt_install_missing PACKAGE...: installs those of the
# packages dpkg does not have yet (none: nothing is run); on failure says which step failed,
# named after the calling script, and returns non-zero.
apt_install_missing() {
  local need=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
  done
  [ ${#need[@]} -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || { echo "${0##*/}: apt-get update failed" >&2; return 1; }
  apt-get install -y -qq --no-install-recommends "${need[@]}" ||
    { echo "${0##*/}: could not install ${need[*]}" >&2; return 1; }
}
