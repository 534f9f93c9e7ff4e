# Sourced by the scripts that run the simulated game: the Wine prefix and a quiet Wine.
export WINEPREFIX="${KELDOR_WINEPREFIX:-$HOME/.cache/keldor-sim-wine}"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko downloads while the prefix is made.
# d3d9: the stand-in device beside the simulator, never Wine's own.
export WINEDLLOVERRIDES="mscoree=;mshtml=;d3d9=n"
unset DISPLAY

# A Linux path as Wine sees it through drive Z:.
winpath() { local p; p="$(realpath -m "$1")"; printf 'Z:%s' "${p//\//\\}"; }
