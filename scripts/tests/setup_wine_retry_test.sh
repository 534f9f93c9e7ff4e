#!/usr/bin/env bash
# Making the Wine prefix (scripts/wine-prefix.sh) against stand-in wineboot and wineserver
# programs that behave as the real ones do under qemu on a busy machine: wineboot failing with
# half a prefix, returning non-zero while the processes it started finish the prefix, returning
# zero with a prefix that is not complete, or leaving two desktop processes that never end and
# a server that does not answer. Needs no Wine; runs in seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../wine-prefix.sh"
tmp=$(mktemp -d)
decoy=
cleanup() {
  [ -z "$decoy" ] || kill "$decoy" 2>/dev/null || true
  # Whatever a failed case left behind in our prefixes.
  for file in $(grep -lzE "^WINEPREFIX=$tmp/" /proc/[0-9]*/environ 2>/dev/null); do
    file=${file#/proc/}
    [ "${file%/environ}" = $$ ] || kill -KILL "${file%/environ}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- the stand-ins -------------------------------------------------------------------------
# wineboot's behaviour on its Nth call is the Nth word of $FAKE_PLAN (the last word repeats).
mkdir -p "$tmp/bin"
cat > "$tmp/bin/wineboot" <<'EOF'
#!/usr/bin/env bash
p=$WINEPREFIX
complete() {
  mkdir -p "$p/drive_c/windows/system32" "$p/drive_c/windows/Fonts"
  echo MZ > "$p/drive_c/windows/system32/kernel32.dll"
  printf 'WINE REGISTRY Version 2\n' > "$p/user.reg"
  printf 'WINE REGISTRY Version 2\n' > "$p/userdef.reg"
  printf '%s\n' 'WINE REGISTRY Version 2' \
    '[Software\\Classes\\CLSID\\{317d06e8-5f24-433d-bdf7-79ce68d8abc2}] 1700000000' \
    '[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000] 1700000000' \
    > "$p/system.reg"
}
# A process of the prefix that the server knows about (wineserver -w waits for it).
spawn() { "$@" & echo $! >> "$p/.fake-pids"; }
if [ "${1:-}" = finish ]; then sleep "$2"; complete; exit 0; fi
n=$(( $(cat "$FAKE_STATE/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$FAKE_STATE/calls"
read -ra plan <<< "${FAKE_PLAN//,/ }"
what=${plan[n - 1]:-${plan[-1]}}
case $what in
  good) complete; exit 0 ;;
  late)        # returns at once; the prefix is finished by what it started
    mkdir -p "$p"; spawn "$0" finish 2
    exit 53 ;;
  broken)      # "could not load kernel32.dll"
    mkdir -p "$p"; printf 'WINE REGISTRY Version 2\n' > "$p/system.reg"
    echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 53 ;;
  unfinished)  # status 0, yet the registration of the DLLs never ran
    complete; sed -i '/CLSID/d' "$p/system.reg"; exit 0 ;;
  slow)        # keeps writing to the prefix for 4s before it is complete
    mkdir -p "$p"
    spawn bash -c 'for i in 1 2 3 4 5 6 7 8; do sleep 0.5; date > "$0/progress"; done; "$1" finish 0' "$p" "$0"
    exit 0 ;;
  left)        # a complete prefix, and a desktop that never ends
    complete
    spawn bash -c 'while :; do sleep 0.2; done' explorer.exe /desktop
    exit 0 ;;
  hang)        # half a prefix and two desktops that never end
    mkdir -p "$p/drive_c/windows/system32"
    spawn bash -c 'while :; do sleep 0.2; done' explorer.exe /desktop
    spawn bash -c 'while :; do sleep 0.2; done' explorer.exe /desktop
    exit 1 ;;
esac
EOF
cat > "$tmp/bin/wineserver" <<'EOF'
#!/usr/bin/env bash
pids=$(cat "$WINEPREFIX/.fake-pids" 2>/dev/null || true)
case $1 in
  -w) for pid in $pids; do while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done; done ;;
  -k) if [ "${FAKE_SERVER:-}" = deaf ]; then sleep 600; fi
      for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done ;;
esac
exit 0
EOF
chmod +x "$tmp/bin/"*

# --- the cases -----------------------------------------------------------------------------
failures=0
shown=0
check() {  # check NAME CONDITION...; the case's output is shown at its first failure
  local name=$1; shift
  if "$@"; then echo "  ok: $name"; return; fi
  echo "  FAILED: $name"
  failures=$((failures + 1))
  [ "$shown" = 1 ] || printf '%s\n' "$out" | sed 's/^/    | /'
  shown=1
}
no_process_of() { [ -z "$(grep -lzxF "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null)" ]; }
between() { [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }

# run_case NAME PLAN [VAR=VALUE...]: makes $tmp/NAME with the library and the stand-ins;
# sets $status, $out (everything printed), $calls (wineboot calls) and $took (seconds).
run_case() {
  local name=$1 plan=$2 start
  shift 2
  prefix=$tmp/$name
  mkdir -p "$tmp/state-$name"
  start=$EPOCHSECONDS
  status=0
  out=$(env PATH="$tmp/bin:$PATH" FAKE_PLAN="$plan" FAKE_STATE="$tmp/state-$name" \
          KELDOR_WINEBOOT_TIMEOUT=3 KELDOR_WINE_SETUP_TIMEOUT=60 KELDOR_WINE_STOP_TIMEOUT=2 \
          KELDOR_WINE_PROGRESS=1 KELDOR_WINE_POLL=0.2 "$@" \
          bash -c 'source "$0"; wine_prefix_create "$1"' "$lib" "$prefix" 2>&1) || status=$?
  took=$((EPOCHSECONDS - start))
  calls=$(cat "$tmp/state-$name/calls" 2>/dev/null || echo 0)
  shown=0
}

# Another prefix's process, which no case may touch.
WINEPREFIX=$tmp/other bash -c 'sleep 600' explorer.exe &
decoy=$!

echo "case: two desktops spin for ever and the server does not answer wineserver -k"
run_case hang hang KELDOR_WINE_ATTEMPTS=3 FAKE_SERVER=deaf
check "gives up with a non-zero status" [ "$status" -ne 0 ]
check "tries exactly 3 times" [ "$calls" = 3 ]
check "says why at the end" grep -q "could not create the Wine prefix $prefix: 3 tries.*not done after 3s" <<< "$out"
check "prints progress naming what still runs" grep -q "elapsed, try 1 of 3: .*running: .*explorer.exe x2" <<< "$out"
check "ends within bounded time (${took}s)" [ "$took" -le 30 ]
check "removes the partial prefix" [ ! -e "$prefix" ]
check "leaves no process of the prefix running" no_process_of "$prefix"
check "leaves another prefix's process alone" kill -0 "$decoy"

echo "case: wineboot fails with half a prefix, then returns non-zero while its processes finish"
run_case late broken,late KELDOR_WINEBOOT_TIMEOUT=10
check "succeeds" [ "$status" = 0 ]
check "on the second try" [ "$calls" = 2 ]
check "tells why the first try failed" grep -q "try 1 of 3 failed: wineboot ended with status 53 and left an incomplete prefix.*could not load kernel32.dll" <<< "$out"
check "keeps the finished prefix" bash -c 'source "$0"; wine_prefix_problem "$1"' "$lib" "$prefix"

echo "case: wineboot answers 0 every time, but the prefix is never complete"
run_case unfinished unfinished KELDOR_WINE_ATTEMPTS=2
check "gives up with a non-zero status" [ "$status" -ne 0 ]
check "tries exactly 2 times" [ "$calls" = 2 ]
check "names what is missing" grep -q "the last: wineboot ended with status 0 .*no imaging factory class" <<< "$out"
check "removes the incomplete prefix" [ ! -e "$prefix" ]

echo "case: nothing in the prefix changes any more, long before the try's limit"
run_case stall hang KELDOR_WINE_ATTEMPTS=1 KELDOR_WINEBOOT_TIMEOUT=30 KELDOR_WINE_STALL_TIMEOUT=2
check "gives up with a non-zero status" [ "$status" -ne 0 ]
check "says the prefix stopped changing" grep -q "the last: .*nothing in $prefix changed for 2s" <<< "$out"
check "ends long before the try's limit (${took}s)" [ "$took" -le 12 ]
check "leaves no process of the prefix running" no_process_of "$prefix"

echo "case: the prefix keeps changing for longer than the stall limit"
run_case slow slow KELDOR_WINEBOOT_TIMEOUT=30 KELDOR_WINE_STALL_TIMEOUT=2
check "succeeds" [ "$status" = 0 ]
check "on the first try" [ "$calls" = 1 ]

echo "case: the time for all tries runs out before the tries do"
run_case overall hang KELDOR_WINE_ATTEMPTS=10 KELDOR_WINE_SETUP_TIMEOUT=5
check "gives up with a non-zero status" [ "$status" -ne 0 ]
check "stops trying after the overall limit ($calls tries)" between "$calls" 1 2
check "says so" grep -q "the time for all tries (5s) ran out" <<< "$out"
check "ends within bounded time (${took}s)" [ "$took" -le 20 ]
check "leaves no process of the prefix running" no_process_of "$prefix"

echo "case: the prefix is complete, but a desktop process never ends"
run_case left left KELDOR_WINEBOOT_TIMEOUT=20 KELDOR_WINE_GRACE=2
check "succeeds" [ "$status" = 0 ]
check "on the first try" [ "$calls" = 1 ]
check "without waiting for the try's limit (${took}s)" [ "$took" -le 12 ]
check "says it stops what is left" grep -q "stopping what is left: .*explorer.exe" <<< "$out"
check "keeps the prefix" [ -s "$prefix/system.reg" ]
check "leaves no process of the prefix running" no_process_of "$prefix"

echo "case: the prefix is complete, but the try's limit comes before the grace time ends"
run_case cut left KELDOR_WINEBOOT_TIMEOUT=3 KELDOR_WINE_GRACE=30
check "succeeds" [ "$status" = 0 ]
check "says it stops what is left, not that the try failed" grep -q "stopping what is left: .*explorer.exe" <<< "$out"
check "leaves no process of the prefix running" no_process_of "$prefix"

echo "case: wineboot succeeds at once"
run_case good good
check "succeeds" [ "$status" = 0 ]
check "on the first try" [ "$calls" = 1 ]

if [ "$failures" -eq 0 ]; then
  echo "setup_wine_retry_test: PASS"
else
  echo "setup_wine_retry_test: FAIL ($failures checks failed)"
  exit 1
fi
