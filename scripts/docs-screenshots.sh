#!/usr/bin/env bash
# Makes the README's pictures from the simulated game with the real plug-in: runs the
# screenshot scenarios (or, with --from FOLDER, takes the PNG files a test run already left
# there, such as build/sim/work after scripts/test.sh) and copies the chosen ones into docs/.
# The pictures are never edited by hand; run this again after a visible change.
#   scripts/docs-screenshots.sh [--from FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

from=""
if [ "${1:-}" = --from ]; then
  from=${2:?"--from needs a folder"}
else
  bash scripts/build-plugin.sh >/dev/null
  # test-sim.sh runs every scenario whose name holds the filter and leaves its PNG files here.
  bash scripts/test-sim.sh screenshot
  from=build/sim/work
fi

# docs name <- screenshot file the scenario wrote
pictures=(
  "wheel-open.png wheel_screenshot_states_at_1920x1080.nothing_selected.png"
  "wheel-category.png wheel_screenshot_states_at_1920x1080.pistol_selected.png"
  "wheel-unavailable.png wheel_screenshot_states_at_1920x1080.empty_pistol_selected.png"
  "background-soft-focus.png background_screenshot_soft_focus_softens_the_world.soft_focus.png"
  "background-police-glow.png background_screenshot_police_glows_pulse_red_left_and_blue_right.police_red_peak.png"
  "hud.png hud_screenshots_at_1920x1080.debt_three_stars.png"
  "wheel-russian.png labels_screenshot_russian_at_1920x1080.pistol_selected.png"
  "wheel-game-text.png wheel_screenshot_with_the_games_text_at_1920x1080.open.png"
)

mkdir -p docs
missing=0
for pair in "${pictures[@]}"; do
  read -r name source <<<"$pair"
  if [ -f "$from/$source" ]; then
    cp "$from/$source" "docs/$name"
    echo "docs/$name <- $source"
  else
    echo "docs-screenshots: $from/$source is missing" >&2
    missing=1
  fi
done
exit "$missing"
