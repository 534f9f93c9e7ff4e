#!/usr/bin/env bash
# scripts/preview.sh on a settings file with bad and good values at 1280x720: one line for
# each bad value with the value the plug-in uses instead, none for the good ones, and both
# pictures at the size asked for. A malformed size or a missing file stops it before Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "preview_test: $*" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

if bash scripts/preview.sh KELDOR.Wheel.ini 1280by720 >/dev/null 2>&1; then fail "a malformed size was taken"; fi
if bash scripts/preview.sh "$dir/none.ini" >/dev/null 2>&1; then fail "a missing settings file was taken"; fi

printf '[Input]\r\nGamepadIndex=7\r\nGamepadHoldMs=500\r\n[Gameplay]\r\nSlowMotionScale=half\r\n[HUD]\r\nClockTransitionMs=999\r\nPulse=1\r\n' \
  >"$dir/KELDOR.Wheel.ini"
out=$(bash scripts/preview.sh "$dir/KELDOR.Wheel.ini" 1280x720) || fail "the preview failed: $out"
expected=(
  "setting: [Input] GamepadIndex=7: out of range, 3 is used instead"
  "setting: [Gameplay] SlowMotionScale=half: not readable, 0.3 is used instead"
  "setting: [HUD] ClockTransitionMs=999: out of range, 250 is used instead"
  "3 settings not used as written."
)
for line in "${expected[@]}"; do
  grep -qxF "$line" <<<"$out" || fail "missing the line '$line' in: $out"
done
[ "$(grep -c '^setting: ' <<<"$out")" = 3 ] || fail "lines for good values too: $out"

python3 - build/preview/preview.hud.png build/preview/preview.wheel.png <<'PY' || fail "the pictures are not 1280x720"
import struct, sys
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    assert struct.unpack(">II", head[16:24]) == (1280, 720), (path, struct.unpack(">II", head[16:24]))
PY
cmp -s build/preview/preview.hud.png build/preview/preview.wheel.png && fail "the open wheel's picture equals the HUD's"

# A labels file with one word of each kind the wheel cannot use, and two it can.
{
  printf '\xef\xbb\xbf[Categories]\r\nPistols=PISTOLETY\r\nShotguns=STRZELBY\r\n'
  printf 'Melee=%s\r\n' "$(printf 'BRO%.0s' {1..40})"
  printf 'Pistolz=X\r\n[Weapons]\r\n22=\xe4\xbe\xa0\xe7\x9b\x97\r\n'
  printf '23=\xcf\xe8\xf1\xf2\xee\xeb\xe5\xf2\r\n'
} >"$dir/KELDOR.Wheel.Labels.ini"
out=$(bash scripts/preview.sh "$dir/KELDOR.Wheel.ini" 1280x720) || fail "the preview with words failed: $out"
expected=(
  "label: [Categories] Pistolz (line 5): an unknown key"
  "label: [Weapons] 23 (line 8): not readable as UTF-16 or UTF-8"
  "label: [Categories] Melee (line 4): too long to fit even narrowed"
  "label: [Weapons] 22 (line 7): a glyph the font lacks"
  "4 labels not used."
)
for line in "${expected[@]}"; do
  grep -qxF "$line" <<<"$out" || fail "missing the line '$line' in: $out"
done
[ "$(grep -c '^label: ' <<<"$out")" = 4 ] || fail "lines for usable words too: $out"

# Every word of the shipped samples is used, on a large and a small screen.
for sample in "ru 1280x720" "pl 1920x1080" "pt-BR 1280x720"; do
  read -r code size <<<"$sample"
  out=$(bash scripts/preview.sh KELDOR.Wheel.ini "$size" "release/KELDOR.Wheel.Labels.$code.ini") ||
    fail "the preview of the $code sample failed: $out"
  grep -qxF "0 labels not used." <<<"$out" || fail "the $code sample at $size has words the wheel cannot use: $out"
done
echo "preview_test: passed"
