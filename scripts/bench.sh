#!/usr/bin/env bash
# Runs the Google Benchmark programs of tests/bench/ in a Release build, and, with
# --callgrind, counts the instructions of each under valgrind (the stable figure on a
# shared machine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-build.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target keldor_benchmarks -j "$(( $(nproc) < 2 ? $(nproc) : 2 ))"
# Under callgrind a `rep movsb` counts once per byte it moves, so memcpy's choice of it for
# large copies (the vertex copy of every user-pointer draw) would make a copy look several
# times dearer than the same bytes moved by the vector loop a real core runs about as fast.
# The counted runs therefore raise glibc's threshold for it above any copy they make.
movsb_tunable=glibc.cpu.x86_rep_movsb_threshold=4294967295
if [ "${1:-}" = --callgrind ]; then
  echo "Counted runs use GLIBC_TUNABLES=$movsb_tunable (memcpy without rep movsb, which callgrind counts per byte)"
fi
for bench in build/bench/bench_*; do
  echo "== $(basename "$bench")"
  if [ "${1:-}" = --callgrind ]; then
    GLIBC_TUNABLES=$movsb_tunable valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" --benchmark_min_time=0.01 2>&1 |
      grep -E 'Collected|^BM_' || true
  else
    "$bench"
  fi
done

# Whole wheel frames: instructions per frame on the null gpu (which copies each draw's
# vertices as the Direct3D 9 runtime does), counted only inside the frame loop, and the draw
# and gpu-port calls of one frame on the recording gpu: the open wheel at rest, the frame after
# each kind of change, and the open frame beside the same wheel built with Dear ImGui's
# ImDrawList.
if [ "${1:-}" = --callgrind ]; then
  frames=40
  frames_bin=build/bench/wheel_frames
  per_frame() {
    local total
    total=$(GLIBC_TUNABLES=$movsb_tunable valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      --collect-atstart=no '--toggle-collect=*MeasuredFrames*' "$frames_bin" "$1" "$frames" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    echo $(( total / frames ))
  }
  calls() { "$frames_bin" "$1" 1 | sed -n 's/^draws \([0-9]*\) ports \([0-9]*\).*/\1 draws, \2 port calls/p'; }
  echo "== wheel frames (Ir per frame, null gpu copying vertices; calls per frame, recording gpu)"
  ours_open=$(per_frame open)
  echo "open frame, nothing changed: $ours_open Ir, $(calls open)"
  for side in selection:"selection just changed" transition:"selection bar growing" \
              opening:"opening fade in progress" closing:"closing fade in progress" \
              ammo:"rounds changed in the snapshot"; do
    echo "open frame, ${side#*:}: $(per_frame "${side%%:*}") Ir, $(calls "${side%%:*}")"
  done
  echo "closed frame: $(per_frame closed) Ir"
  if "$frames_bin" imgui 1 >/dev/null 2>&1; then
    peer_open=$(per_frame imgui)
    ratio=$(awk -v a="$ours_open" -v b="$peer_open" 'BEGIN { printf "%.2f", a / b }')
    echo "open frame: ours $ours_open Ir, Dear ImGui ImDrawList $peer_open Ir, ours/ImGui $ratio;" \
      "ours $(calls open); ImGui $(calls imgui)"
  else
    echo "open frame: ours $ours_open Ir, $(calls open); Dear ImGui peer not built (install libimgui-dev)"
  fi
fi

# The HUD's and the background's frames: instructions per frame in the steady state on the
# null gpu (the plug-in's own work beyond the device calls), and the draws, gpu-port calls and
# heap allocations of one frame on the recording gpu.
if [ "${1:-}" = --callgrind ]; then
  frames=40
  pass_bin=build/bench/pass_frames
  # "<all> <ours>": Ir per frame, and what remains without the fake ports' code (the fake
  # game's memory and routines, the null gpu). The fakes' self costs are summed from
  # callgrind's calling tree, and so is whatever the null gpu calls: the memcpy in its
  # DrawPrimitiveUP is the vertex copy the Direct3D 9 runtime makes of a user-pointer draw, a
  # device cost, not the plug-in's.
  pass_ir() {
    local out
    out=$(mktemp)
    GLIBC_TUNABLES=$movsb_tunable valgrind --tool=callgrind --callgrind-out-file="$out" \
      --collect-atstart=no '--toggle-collect=*MeasuredPassFrames*' "$pass_bin" "$1" "$frames" >/dev/null 2>&1
    callgrind_annotate --threshold=100 --tree=calling "$out" 2>/dev/null | awk -v frames="$frames" '
      function cost() { v = $1; gsub(",", "", v); return v + 0 }
      function isfake(line) { return line ~ /fakes::|NullGpu|_Function_handler|PassScene/ }
      /PROGRAM TOTALS/ { total = cost() }
      NF == 0 { inGpu = 0 }
      /^ *[0-9,]+ +(\( *[0-9.]+%\) +)?\*  / { inGpu = ($0 ~ /NullGpu/); if (isfake($0)) fake += cost(); next }
      /^ *[0-9,]+ +(\( *[0-9.]+%\) +)?>  / && inGpu && !isfake($0) { fake += cost() }
      END { printf "%d %d", total / frames, (total - fake) / frames }'
    rm -f "$out"
  }
  pass_calls() {
    "$pass_bin" "$1" 1 |
      sed -n 's/^draws \([0-9]*\) ports \([0-9]*\) allocations \([0-9]*\).*/\1 draws, \2 port calls, \3 allocations/p'
  }
  echo "== HUD and background frames (Ir per frame, null gpu; calls per frame, recording gpu)"
  read -r hud_all hud_ours <<<"$(pass_ir hud)"
  echo "HUD frame (clock, money, 6 stars): $hud_all Ir, $hud_ours Ir without the fakes" \
    "($(( hud_ours / 3 )) per hook), $(pass_calls hud)"
  read -r bg_all bg_ours <<<"$(pass_ir background)"
  echo "background pass (1080p, wanted): $bg_all Ir, $bg_ours Ir without the fakes," \
    "$(pass_calls background)"
fi
