#!/usr/bin/env bash
# scripts/xvfb.sh against stand-in X servers: one that names its display and runs, one that
# ends at once, one that never names a display, and none at all. Needs no X server; runs in
# a few seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"

# shellcheck source=scripts/tests/check.sh
source "$here/check.sh"

# fake_xvfb BODY: the stand-in Xvfb in $tmp/bin; it gets Xvfb's arguments.
fake_xvfb() {
  printf '#!/usr/bin/env bash\n%s\n' "$1" > "$tmp/bin/Xvfb"
  chmod +x "$tmp/bin/Xvfb"
}

# run_case: in a subshell with the stand-in first in PATH, starts the server, reports what it
# left (pid file, DISPLAY, the process), stops it by the EXIT trap and reports what is left.
run_case() {
  local dir="$tmp/run.$1"
  out=$(PATH="$tmp/bin:$PATH" KELDOR_XVFB_TIMEOUT=2 bash -c '
    source "$1/../xvfb.sh"
    status=0
    xvfb_start "$2" || status=$?
    echo "status=$status display=${DISPLAY:-} pidfile=$(cat "$2/xvfb.pid" 2>/dev/null)"
    [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null && echo "server running"
    echo "$xvfb_pid" > "$2/started"
    exit "$status"' _ "$here" "$dir" 2>&1) || true
  started=$(cat "$dir/started" 2>/dev/null || true)
}

echo "a server that names display 7"
fake_xvfb 'case " $* " in *" -displayfd 3 "*) ;; *) exit 9 ;; esac; echo 7 >&3; exec sleep 60'
run_case names
check "it starts" said "status=0 display=:7"
check "its pid is in the pid file" grep -qE "pidfile=[0-9]+" <<< "$out"
check "it runs meanwhile" said "server running"
check "it is stopped at exit" bash -c '! kill -0 "$1" 2>/dev/null' _ "$started"
check "the pid file goes" test ! -e "$tmp/run.names/xvfb.pid"

echo "a server that ends at once"
fake_xvfb 'echo "Fatal server error: no screens found" >&2; exit 1'
run_case ends
check "it fails" said "status=1"
check "it says why, with the server's log" said "no screens found"

echo "a server that never names a display"
fake_xvfb "echo \$\$ > '$tmp/silent.pid'; exec sleep 60"
run_case silent
check "it fails after the limit" said "named no display within 2 seconds"
check "the silent server is stopped" bash -c '! kill -0 "$(cat "$1")" 2>/dev/null' _ "$tmp/silent.pid"

echo "no Xvfb at all"
mkdir -p "$tmp/tools"
for tool in mkdir rm cat sed; do ln -s "$(command -v "$tool")" "$tmp/tools/$tool"; done
out=$(PATH="$tmp/tools" /bin/bash -c 'source "$1/../xvfb.sh"; xvfb_start "$2"' _ "$here" "$tmp/run.none" 2>&1) || true
check "it says Xvfb is not installed" said "Xvfb is not installed"

[ "$failures" = 0 ] || { echo "xvfb_test: $failures failed"; exit 1; }
echo "xvfb_test: all passed"
