# shellcheck shell=bash
# Sourced: an X server without a screen for Wine's Direct3D, on a display number it picks
# itself (-displayfd), with a pid file, stopped when the calling script exits.
#   xvfb_start DIR   starts it (its pid in DIR/xvfb.pid, its log in DIR/xvfb.log), exports DISPLAY
#   xvfb_stop        stops the server this script started; run by the EXIT trap
# Fails with the reason when no server comes up within $KELDOR_XVFB_TIMEOUT seconds (20).

xvfb_pid=
xvfb_dir=

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  if kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$xvfb_dir/xvfb.pid" "$xvfb_dir/xvfb.display"
  xvfb_pid=
}

xvfb_start() {
  xvfb_dir=$1
  mkdir -p "$xvfb_dir"
  command -v Xvfb >/dev/null || { echo "xvfb: Xvfb is not installed (scripts/setup-wined3d.sh installs it)" >&2; return 1; }
  local display_file="$xvfb_dir/xvfb.display"
  rm -f "$display_file"
  # The screen only hosts the windows; the back buffers are off-screen, 4K included.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >"$xvfb_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  echo "$xvfb_pid" >"$xvfb_dir/xvfb.pid"
  trap xvfb_stop EXIT
  local waited=0
  until [ -s "$display_file" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "xvfb: Xvfb ended at start; its log:" >&2
      sed 's/^/  /' "$xvfb_dir/xvfb.log" >&2
      xvfb_pid=
      return 1
    fi
    waited=$((waited + 1))
    if [ "$waited" -gt $((${KELDOR_XVFB_TIMEOUT:-20} * 10)) ]; then
      echo "xvfb: Xvfb named no display within ${KELDOR_XVFB_TIMEOUT:-20} seconds" >&2
      xvfb_stop
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(tr -dc 0-9 <"$display_file")"
  echo "xvfb: display $DISPLAY (pid $xvfb_pid)"
}
