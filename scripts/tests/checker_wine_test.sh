#!/usr/bin/env bash
# The Windows checker under Wine with a game folder named in Cyrillic and Chinese: given the
# game's path as an argument, and started with no argument from the game folder and from its
# scripts folder, as a double-click would. Its report names the file in those scripts
# (UTF-8 through a pipe) and it ends by itself, since its input is no console.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup-wine.sh >/dev/null
source scripts/wine-env.sh
export LANG=C.UTF-8
bash scripts/build-plugin.sh >/dev/null
checker=build/plugin/KELDOR.Wheel.Check.exe
[ -f "$checker" ] || { echo "checker_wine_test: $checker was not built" >&2; exit 1; }

fail() { echo "checker_wine_test: $*" >&2; exit 1; }
root=build/checker-wine
rm -rf "$root"
game="$root/Игры/侠盗猎车手 圣安地列斯"
mkdir -p "$game/scripts"
# Any Windows program stands in for the game: the report then lists the parts it checked.
cp "$checker" "$game/gta_sa.exe"
cp "$checker" "$game/KELDOR.Wheel.Check.exe"
cp "$checker" "$game/scripts/KELDOR.Wheel.Check.exe"
expected="KELDOR.Wheel check of $(winpath "$game/gta_sa.exe")"

run() {  # run LOG PROGRAM [ARG]: the report, through a pipe, with no console input
  local log=$1 status=0
  shift
  wine_run '^Verdict: ' "$log" "$@" </dev/null >/dev/null || status=$?
  [ "$status" -le 2 ] || fail "$* ended with status $status"
  grep -qxF "$expected" "$log" || fail "$* did not report on the game: $(head -3 "$log")"
  grep -q "cannot be opened" "$log" && fail "$* could not open the game: $(cat "$log")"
  echo "  ok: $(basename "$log" .log)"
}

run "$root/argument.log" "$checker" "$(winpath "$game/gta_sa.exe")"
run "$root/beside.log" "$game/KELDOR.Wheel.Check.exe"
run "$root/scripts.log" "$game/scripts/KELDOR.Wheel.Check.exe"
echo "checker_wine_test: passed"
