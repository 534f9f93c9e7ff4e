# Sourced by the scripts that run the simulated game: the Wine prefix and a quiet Wine.
export WINEPREFIX="${KELDOR_WINEPREFIX:-$HOME/.cache/keldor-sim-wine}"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko downloads while the prefix is made.
# d3d9: the stand-in device beside the simulator, never Wine's own.
export WINEDLLOVERRIDES="mscoree=;mshtml=;d3d9=n"
unset DISPLAY

# sim_build [--plugin CALLER]: the simulated game, into build/sim (incremental), and with
# --plugin the plug-in first, so that no run tests a stale one; CALLER names the script in the
# message when the plug-in was not built.
sim_build() {
  if [ "${1:-}" = --plugin ]; then
    bash scripts/build-plugin.sh >/dev/null
    [ -f build/plugin/KELDOR.Wheel.asi ] ||
      { echo "${2:-sim_build}: build/plugin/KELDOR.Wheel.asi was not built" >&2; return 1; }
  fi
  cmake -S sim -B build/sim -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/sim -j "$(nproc)" >/dev/null
}

# A Linux path as Wine sees it through drive Z:.
winpath() { local p; p="$(realpath -m "$1")"; printf 'Z:%s' "${p//\//\\}"; }

# wine_run RESULT LOG PROGRAM ARGS...: runs a Windows PROGRAM under Wine, within
# $KELDOR_SIM_TIMEOUT seconds (2400), showing its output without carriage returns and keeping
# it in LOG. The program always ends its output with a line matching the pattern RESULT, a
# crash included; a run without one died in Wine before the program could finish (a process
# that did not start, a server that went away), which is not the program's fault, so it runs
# once more. The status is the program's.
wine_run() {
  local result=$1 log=$2 limit=${KELDOR_SIM_TIMEOUT:-2400} try status
  shift 2
  for try in 1 2; do
    status=0
    timeout -k 10 "$limit" wine "$@" | tr -d '\r' | tee "$log" || status=$?
    grep -qE "$result" "$log" && return "$status"
    if [ "$status" = 124 ]; then
      echo "wine_run: $1 did not end within ${limit}s" >&2
      return 124
    fi
    [ "$try" = 2 ] || echo "wine_run: $1 ended (status $status) before printing its result; running it once more" >&2
  done
  echo "wine_run: $1 ended twice before printing its result (status $status)" >&2
  [ "$status" != 0 ] || status=1
  return "$status"
}
