#!/usr/bin/env bash
# The plug-in's cost per frame on Wine's own Direct3D 9 (scripts/bench-real.sh).
#   scripts/bench-wined3d.sh [frames per run (300)] [runs (3)] [width height]
exec bash "$(dirname "$0")/bench-real.sh" wined3d "$@"
