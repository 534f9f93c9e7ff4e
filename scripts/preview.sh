#!/usr/bin/env bash
# Shows what a settings file gives, in the simulated game with the real plug-in (the same
# code the game runs, so a preview never lies): one line per value the plug-in cannot use as
# written and the value it uses instead, then PNG pictures of the HUD and of the open wheel
# with a sample inventory, the background effect and the police glows, in build/preview.
# With a labels file (the third argument, or KELDOR.Wheel.Labels.ini beside the settings
# file) the wheel shows its words, and each word it cannot use is named with the reason.
#   scripts/preview.sh [path/to/KELDOR.Wheel.ini] [WIDTHxHEIGHT] [path/to/KELDOR.Wheel.Labels.ini]
# Without a file the shipped KELDOR.Wheel.ini is shown; without a size, 1920x1080.
set -euo pipefail
cd "$(dirname "$0")/.."

ini=${1:-KELDOR.Wheel.ini}
size=${2:-1920x1080}
if [[ ! "$size" =~ ^([0-9]{3,4})x([0-9]{3,4})$ ]]; then
  echo "preview: the size must be WIDTHxHEIGHT, e.g. 2560x1440 (got '$size')" >&2
  exit 2
fi
width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}
[ -f "$ini" ] || { echo "preview: no settings file at $ini" >&2; exit 2; }
labels=${3:-$(dirname "$ini")/KELDOR.Wheel.Labels.ini}
if [ -n "${3:-}" ] && [ ! -f "$labels" ]; then echo "preview: no labels file at $labels" >&2; exit 2; fi

bash scripts/setup-wine.sh >/dev/null
source scripts/wine-env.sh
labels_arg=()
if [ -f "$labels" ]; then labels_arg=("$(winpath "$labels")"); fi
sim_build --plugin preview

work=build/preview
rm -rf "$work"
mkdir -p "$work"
wine_run '^Preview: ' build/sim/preview.log build/sim/keldor_sim.exe preview \
  "$(winpath build/plugin/KELDOR.Wheel.asi)" "$(winpath "$work")" "$(winpath "$ini")" "$width" "$height" \
  "${labels_arg[@]}"
