#!/usr/bin/env bash
# The simulated game's scenarios on DXVK's Direct3D 9, Proton's (scripts/test-sim-real.sh).
#   scripts/test-sim-dxvk.sh [name filter]
exec bash "$(dirname "$0")/test-sim-real.sh" dxvk "$@"
