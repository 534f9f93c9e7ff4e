#!/usr/bin/env bash
# wine_run (scripts/wine-env.sh) against a stand-in wine: a program's own result is kept, a
# run that died in Wine before the program's result line is run once more (and only once),
# and a run that does not end is stopped at the time limit. Needs no Wine; runs in seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The stand-in's behaviour on its Nth run is the Nth word of $FAKE_PLAN (the last repeats).
mkdir -p "$tmp/bin"
cat > "$tmp/bin/wine" <<'EOF'
#!/usr/bin/env bash
n=$(( $(cat "$FAKE_STATE/runs" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$FAKE_STATE/runs"
read -ra plan <<< "${FAKE_PLAN//,/ }"
case ${plan[n - 1]:-${plan[-1]}} in
  pass)    printf 'scenario output\r\n3 passed, 0 failed, 0 skipped\r\n'; exit 0 ;;
  fail)    printf 'FAIL one: reason\r\n2 passed, 1 failed, 0 skipped\r\n'; exit 1 ;;
  crash)   printf 'FAIL two: crashed with exception 0xC0000005 at 0x00401000\r\n1 passed, 1 failed\r\n'; exit 2 ;;
  nostart) echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 53 ;;
  hang)    exec sleep 60 ;;
esac
EOF
chmod +x "$tmp/bin/wine"

failures=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "  ok: $name"; else echo "  FAILED: $name (status $status, $runs runs)"; failures=$((failures + 1)); fi
}
# run_case PLAN: sets $status, $runs, $took and $log (what the run printed, as kept).
run_case() {
  local state start
  state=$(mktemp -d -p "$tmp")
  start=$EPOCHSECONDS
  status=0
  (
    export PATH="$tmp/bin:$PATH" FAKE_PLAN=$1 FAKE_STATE=$state KELDOR_SIM_TIMEOUT=2
    source "$here/../wine-env.sh"
    wine_run '^[0-9]+ passed, [0-9]+ failed' "$state/log" program.exe >/dev/null 2>&1
  ) || status=$?
  took=$((EPOCHSECONDS - start))
  runs=$(cat "$state/runs")
  log=$(cat "$state/log" 2>/dev/null || true)
}

echo "case: the program passes"
run_case pass
check "status 0 after one run" [ "$status" = 0 -a "$runs" = 1 ]
check "keeps its output without carriage returns" [ "$log" = $'scenario output\n3 passed, 0 failed, 0 skipped' ]

echo "case: the program fails or crashes, with its result line"
run_case fail
check "its status, not run again" [ "$status" = 1 -a "$runs" = 1 ]
run_case crash
check "its status, not run again" [ "$status" = 2 -a "$runs" = 1 ]

echo "case: Wine dies before the program's result, once"
run_case nostart,pass
check "runs once more and keeps the program's status" [ "$status" = 0 -a "$runs" = 2 ]

echo "case: Wine dies before the program's result, every time"
run_case nostart
check "gives up after the second run, non-zero" [ "$status" = 53 -a "$runs" = 2 ]

echo "case: the program never ends"
run_case hang
check "stops it at the limit, not run again (${took}s)" [ "$status" = 124 -a "$runs" = 1 -a "$took" -le 15 ]

if [ "$failures" -eq 0 ]; then
  echo "wine_run_test: PASS"
else
  echo "wine_run_test: FAIL ($failures checks failed)"
  exit 1
fi
