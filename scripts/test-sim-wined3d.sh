#!/usr/bin/env bash
# The simulated game's scenarios on Wine's own Direct3D 9 (scripts/test-sim-real.sh).
#   scripts/test-sim-wined3d.sh [name filter]
exec bash "$(dirname "$0")/test-sim-real.sh" wined3d "$@"
