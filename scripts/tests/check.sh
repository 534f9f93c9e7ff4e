# shellcheck shell=bash
# Sourced by the script tests: `check NAME COMMAND...` prints "ok: NAME" when the command
# succeeds, else "FAILED: NAME" with the case's output ($out) and counts it in $failures;
# `said TEXT` is whether $out holds TEXT.
failures=0
check() {
  local name=$1; shift
  if "$@"; then echo "  ok: $name"; return; fi
  echo "  FAILED: $name"
  failures=$((failures + 1))
  printf '%s\n' "$out" | sed 's/^/    | /'
}
said() { grep -qF "$1" <<< "$out"; }
