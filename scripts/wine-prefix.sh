# shellcheck shell=bash
# Making a Wine prefix and running Wine commands in it without trusting one exit status.
# Natively a prefix takes seconds. Under qemu user emulation on a busy machine, wineboot may
# return non-zero while the prefix is still being made by the processes it started, and a
# Wine process may never end. So each Wine command here runs within a time limit, is followed
# by waiting for the prefix's server (which ends only when every process of the prefix has
# ended), and is judged by what the prefix holds afterwards. A try that hangs or leaves a
# broken prefix is stopped (only the processes of that prefix), removed, and tried again a
# bounded number of times.
#
# Sourced by scripts/setup-wine.sh and its test; wineboot, wineserver and wine come from PATH.
# Limits in seconds, from the environment (the defaults are qemu's; scripts/setup-wine.sh sets
# shorter ones where 32-bit programs run natively):
#   KELDOR_WINE_ATTEMPTS       tries at making the prefix (3)
#   KELDOR_WINEBOOT_TIMEOUT    one try: wineboot and every process it left (3600)
#   KELDOR_WINE_SETUP_TIMEOUT  all tries together (5400)
#   KELDOR_WINE_STALL_TIMEOUT  a Wine command with no file of the prefix changing meanwhile (900)
#   KELDOR_WINE_RUN_TIMEOUT    one other Wine command and every process it left (1800)
#   KELDOR_WINE_STOP_TIMEOUT   stopping a prefix's processes (30)
#   KELDOR_WINE_GRACE          for the processes left after the work is done, to end (60)
#   KELDOR_WINE_PROGRESS       between two progress lines (30)
#   KELDOR_WINE_POLL           between two looks at a process (1)
# and $wine_prefix_pace, how long a prefix takes on this path, for the progress lines.

wine_prefix_say() { echo "setup-wine: $*"; }

# 95 -> 1m35s
wine_prefix_duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%dm%02ds' $((s / 60)) $((s % 60)); else printf '%ds' "$s"; fi
}

# What is missing from a prefix that wineboot finished, on stdout; status 0 when nothing is.
# The registry files are written by the server when it ends, the user's profile entry is the
# last thing wineboot writes, and the imaging factory's class comes from the DLL registration
# that takes most of the time (the simulated game needs it).
wine_prefix_problem() {
  local dir=$1 file
  [ -d "$dir" ] || { echo "there is no folder $dir"; return 1; }
  for file in system.reg user.reg userdef.reg; do
    [ -s "$dir/$file" ] || { echo "$file is missing"; return 1; }
    [ "$(head -c 23 "$dir/$file")" = "WINE REGISTRY Version 2" ] ||
      { echo "$file is not a Wine registry file"; return 1; }
  done
  [ -s "$dir/drive_c/windows/system32/kernel32.dll" ] ||
    { echo "drive_c/windows/system32/kernel32.dll is missing"; return 1; }
  [ -d "$dir/drive_c/windows/Fonts" ] || { echo "drive_c/windows/Fonts is missing"; return 1; }
  grep -qF '[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-' "$dir/system.reg" ||
    { echo "system.reg has no user profile (wineboot did not finish)"; return 1; }
  grep -qiF '[Software\\Classes\\CLSID\\{317D06E8-5F24-433D-BDF7-79CE68D8ABC2}' "$dir/system.reg" ||
    { echo "system.reg has no imaging factory class (the DLL registration did not finish)"; return 1; }
  return 0
}

# The ids of the prefix's processes: Wine hands WINEPREFIX on to every process it starts and
# to the server, so these are the processes whose environment names this prefix. This shell
# and its callers are never among them, whatever they exported.
wine_prefix_pids() {
  local dir=$1 pid file stat keep=" $$ $BASHPID "
  pid=$BASHPID
  while [ "$pid" -gt 1 ] && stat=$(cat "/proc/$pid/stat" 2>/dev/null); do
    stat=${stat##*) }   # past the command name, which may hold spaces
    set -- $stat
    pid=$2
    keep+="$pid "
  done
  for file in $(grep -lzxF "WINEPREFIX=$dir" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    case $keep in *" $pid "*) continue ;; esac
    echo "$pid"
  done
}

# The prefix's processes by name, for progress lines: "explorer.exe x2, services.exe".
wine_prefix_names() {
  local pids pid arg name
  pids=$(wine_prefix_pids "$1")   # before the pipe below starts processes of its own
  for pid in $pids; do
    name=
    while IFS= read -r -d '' arg; do
      arg=${arg##*[\\/]}
      case ${arg,,} in
        *.exe) name=$arg; break ;;
        qemu-*|bash|sh|wine|wine-preloader|-*) ;;
        *) [ -n "$name" ] || name=$arg ;;
      esac
    done 2>/dev/null < "/proc/$pid/cmdline"
    [ -n "$name" ] && echo "$name"
  done | sort | uniq -c | awk '{ printf "%s%s%s", (NR > 1 ? ", " : ""), $2, ($1 > 1 ? " x" $1 : "") }'
}

# Ends every process of the prefix: first through its server, then, for a server that does
# not answer, each remaining process by its id.
wine_prefix_stop() {
  local dir=$1 limit=${KELDOR_WINE_STOP_TIMEOUT:-30} poll=${KELDOR_WINE_POLL:-1} pids deadline
  [ -n "$(wine_prefix_pids "$dir")" ] || return 0   # the server too is one of them
  WINEPREFIX=$dir timeout -k 2 "$limit" wineserver -k >/dev/null 2>&1 || true
  deadline=$((EPOCHSECONDS + limit))
  while pids=$(wine_prefix_pids "$dir") && [ -n "$pids" ]; do
    if [ "$EPOCHSECONDS" -ge "$deadline" ]; then
      wine_prefix_say "processes of $dir still there after ${limit}s: $(echo $pids)" >&2
      return 1
    fi
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    sleep "$poll"
  done
  return 0
}

# Waits for the process PID until the second DEADLINE, printing a progress line now and then,
# and gives up when no file of the prefix changed for KELDOR_WINE_STALL_TIMEOUT seconds (the
# caller's $stamp file and $changed second keep track). With DONE (a command that tells from
# the prefix's files that the work is done), also stops waiting once DONE has held for
# KELDOR_WINE_GRACE seconds: a desktop process that never ends must not cost a finished
# prefix. Status 0 when PID ended, 1 when it hung (why in $wine_prefix_why), 2 when the work
# was done.
wine_prefix_wait_pid() {
  local dir=$1 pid=$2 deadline=$3 what=$4 done=${5:-}
  local every=${KELDOR_WINE_PROGRESS:-30} poll=${KELDOR_WINE_POLL:-1} grace=${KELDOR_WINE_GRACE:-60}
  local stall=${KELDOR_WINE_STALL_TIMEOUT:-900} next names since=
  next=$((EPOCHSECONDS + every))
  while kill -0 "$pid" 2>/dev/null && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    if [ "$EPOCHSECONDS" -ge "$deadline" ]; then
      [ -z "$since" ] || return 2   # the work is done: only the grace time was cut short
      wine_prefix_why="not done after $(wine_prefix_duration "$limit")"
      return 1
    fi
    if [ -n "$since" ] && [ $((EPOCHSECONDS - since)) -ge "$grace" ]; then return 2; fi
    if [ -n "$(find "$dir" -newer "$stamp" -print -quit 2>/dev/null)" ]; then
      touch "$stamp"
      changed=$EPOCHSECONDS
    elif [ -z "$since" ] && [ $((EPOCHSECONDS - changed)) -ge "$stall" ]; then
      wine_prefix_why="nothing in $dir changed for $(wine_prefix_duration "$stall")"
      return 1
    fi
    if [ "$EPOCHSECONDS" -ge "$next" ]; then
      names=$(wine_prefix_names "$dir")
      wine_prefix_say "$(wine_prefix_duration $((EPOCHSECONDS - wine_prefix_t0))) elapsed${wine_prefix_try:+, $wine_prefix_try}: $what; running: ${names:-nothing yet}"
      next=$((EPOCHSECONDS + every))
      if [ -n "$done" ] && [ -z "$since" ] && "$done" "$dir" >/dev/null; then
        wine_prefix_say "the work is done; giving what still runs ${grace}s to end"
        since=$EPOCHSECONDS
      fi
    fi
    sleep "$poll"
  done
  return 0
}

# wine_prefix_run DIR LIMIT LABEL COMMAND...
# Runs COMMAND in the prefix DIR and waits for the prefix's server, which ends when the last
# process of the prefix has ended, all within LIMIT seconds. COMMAND's output goes to the file
# $wine_prefix_log and its status into $wine_prefix_status ("stopped" when it was). Status 0
# when everything ended in time, whatever COMMAND answered, or when the command
# $wine_prefix_done (if set) found the work done and what was left did not end in the grace
# time (it is stopped then); 124 when it hung, after every process of the prefix was stopped.
wine_prefix_log=/dev/null
wine_prefix_status=0
wine_prefix_t0=${wine_prefix_t0:-$EPOCHSECONDS}
wine_prefix_try=
wine_prefix_done=
wine_prefix_why=
wine_prefix_run() {
  local dir=$1 limit=$2 label=$3 pid deadline stamp changed=$EPOCHSECONDS waited=0
  shift 3
  deadline=$((EPOCHSECONDS + limit))
  stamp=$(mktemp)
  wine_prefix_why=
  wine_prefix_status=stopped
  # Each in a subshell of its own, so a process ended by force is not reported by this shell;
  # without descriptor 9, which holds setup-wine.sh's lock and must not live on in Wine's server.
  (exec 9>&-; WINEPREFIX=$dir "$@" >"$wine_prefix_log" 2>&1; exit $?) 2>/dev/null &
  pid=$!
  wine_prefix_wait_pid "$dir" "$pid" "$deadline" "$label is running" "$wine_prefix_done" || waited=$?
  if [ "$waited" = 0 ]; then
    wine_prefix_status=0
    wait "$pid" || wine_prefix_status=$?
    (exec 9>&-; WINEPREFIX=$dir wineserver -w >/dev/null 2>&1; exit $?) 2>/dev/null &
    pid=$!
    wine_prefix_wait_pid "$dir" "$pid" "$deadline" \
      "$label ended with status $wine_prefix_status, waiting for the processes it left" \
      "$wine_prefix_done" || waited=$?
  fi
  rm -f "$stamp"
  case $waited in
    0) wait "$pid" || true; return 0 ;;
    2) wine_prefix_say "stopping what is left: $(wine_prefix_names "$dir")" ;;
    *) wine_prefix_say "$label: $wine_prefix_why (running: $(wine_prefix_names "$dir")); stopping the processes of $dir" ;;
  esac
  wine_prefix_stop "$dir" || true
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$waited" = 2 ] || return 124
}

# wine_prefix_create DIR: makes a new prefix in DIR (removing what is there), trying again
# after a hang or a prefix that is not complete. Status 0 when the prefix is complete; else a
# message on stderr saying why.
wine_prefix_create() {
  local dir=$1 attempts=${KELDOR_WINE_ATTEMPTS:-3} boot=${KELDOR_WINEBOOT_TIMEOUT:-3600}
  local total=${KELDOR_WINE_SETUP_TIMEOUT:-5400} try=0 left limit problem='' last=''
  local log wine_prefix_done=wine_prefix_problem
  log=$(mktemp)
  wine_prefix_log=$log
  wine_prefix_t0=$EPOCHSECONDS
  while [ "$try" -lt "$attempts" ]; do
    left=$((wine_prefix_t0 + total - EPOCHSECONDS))
    [ "$left" -gt 0 ] || { problem="the time for all tries ($(wine_prefix_duration "$total")) ran out"; break; }
    limit=$((boot < left ? boot : left))
    try=$((try + 1))
    wine_prefix_try="try $try of $attempts"
    wine_prefix_stop "$dir" || true
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    wine_prefix_say "creating the Wine prefix $dir, $wine_prefix_try (${wine_prefix_pace:-minutes under qemu}; at most $(wine_prefix_duration "$limit"))"
    if wine_prefix_run "$dir" "$limit" wineboot wineboot -i; then
      if problem=$(wine_prefix_problem "$dir"); then
        wine_prefix_say "created $dir in $(wine_prefix_duration $((EPOCHSECONDS - wine_prefix_t0))) ($wine_prefix_try; wineboot ended with status $wine_prefix_status)"
        wine_prefix_try=
        rm -f "$log"
        return 0
      fi
      problem="wineboot ended with status $wine_prefix_status and left an incomplete prefix: $problem"
    else
      problem="wineboot and what it started: $wine_prefix_why"
    fi
    last=$(tail -n 3 "$log" | tr -d '\r' | tr '\n' ' ')
    last=${last% }
    wine_prefix_say "$wine_prefix_try failed: $problem${last:+; wineboot said: $last}; removing $dir"
    wine_prefix_stop "$dir" || true
    rm -rf "$dir"
  done
  wine_prefix_try=
  rm -f "$log"
  echo "setup-wine: could not create the Wine prefix $dir: $try tries in $(wine_prefix_duration $((EPOCHSECONDS - wine_prefix_t0))), the last: $problem" >&2
  return 1
}
