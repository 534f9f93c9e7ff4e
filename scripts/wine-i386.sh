# shellcheck shell=bash
# How 32-bit programs (Wine's loader) run on this machine: natively, when the kernel's 32-bit
# emulation is on, or else through qemu-i386 registered with binfmt_misc. Natively a Wine
# prefix takes seconds. Under qemu 10 it takes seconds too, but every 32-bit computation runs
# many times slower, so qemu is only the fallback; Debian 12's own qemu 7.2 (a minute for each
# Wine process to start, 40 for a prefix) is the last resort.
#
# An enabled qemu-i386 entry hands every 32-bit program to qemu, the native ones included, so
# the native probe runs with that entry switched off for a moment. Only the qemu-i386 entry is
# ever touched.
#
# Sourced by scripts/setup-wine.sh and its test. From the environment:
#   KELDOR_I386_PATH     auto (the default): native where the probe runs, else qemu;
#                        qemu: the qemu path even where 32-bit runs natively (a flag-F entry
#                        of binfmt_misc comes before the kernel's own loader), to measure it
#   KELDOR_BINFMT_DIR    binfmt_misc's folder (/proc/sys/fs/binfmt_misc)
#   KELDOR_I386_PROBE    the program that must exit 42 (default: a 96-byte i386 ELF made here)
#   KELDOR_I386_TIMEOUT  seconds the probe may take (10)
#   KELDOR_QEMU_FALLBACK Debian 12's interpreter, used when no current one can be fetched
#                        (/usr/bin/qemu-i386-static)
# wine_i386_choose FETCH [PREPARE...] sets $wine_i386_path to "native" or "qemu" (and, on the
# qemu path, $wine_i386_qemu to the interpreter registered) and says which in one line. On the
# qemu path only: FETCH (a command) prints the path of a current qemu-i386
# on its last line or fails with its reason; when it fails, PREPARE (a command) installs
# Debian's own, used with a warning that names the cost.

wine_i386_say() { echo "setup-wine: $*"; }

# A static i386 ELF whose only instructions are exit(42) through int 0x80: it needs no
# libraries, so it tells the kernel's 32-bit support apart from everything else.
wine_i386_make_probe() {
  printf '%b' \
    '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
    '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
    '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' \
    '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' \
    '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' \
    '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' > "$1"
  chmod +x "$1"
}

# Status 0 when the probe runs to its exit(42) within the time limit.
wine_i386_probe() {
  local probe=${KELDOR_I386_PROBE:-} made= status=0
  if [ -z "$probe" ]; then
    made=$(mktemp)
    wine_i386_make_probe "$made"
    probe=$made
  fi
  timeout -k 2 "${KELDOR_I386_TIMEOUT:-10}" "$probe" >/dev/null 2>&1 || status=$?
  [ -z "$made" ] || rm -f "$made"
  [ "$status" = 42 ]
}

wine_i386_entry_enabled() { [ "$(head -n 1 "$1" 2>/dev/null)" = enabled ]; }

# The interpreter a binfmt_misc entry names, or nothing.
wine_i386_entry_interpreter() { sed -n 's/^interpreter //p' "$1" 2>/dev/null | head -n 1; }

wine_i386_register() {
  local dir=$1 qemu=$2
  printf '%s' ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:F" \
    > "$dir/register"
}

wine_i386_choose() {
  local dir=${KELDOR_BINFMT_DIR:-/proc/sys/fs/binfmt_misc} entry qemu fetched want=${KELDOR_I386_PATH:-auto}
  local fetch=$1
  shift
  entry=$dir/qemu-i386
  wine_i386_path= wine_i386_qemu=
  # Read before the probe switches the entry off.
  local registered
  registered=$(wine_i386_entry_interpreter "$entry")
  case $want in
    auto|qemu) ;;
    *) echo "setup-wine: KELDOR_I386_PATH=$want: expected auto or qemu" >&2; return 1 ;;
  esac
  if [ "$want" = qemu ]; then
    wine_i386_say "KELDOR_I386_PATH=qemu: taking the qemu path without probing native 32-bit"
  elif [ -e "$entry" ] && wine_i386_entry_enabled "$entry"; then
    echo 0 > "$entry" || { echo "setup-wine: cannot switch off $entry to probe native 32-bit" >&2; return 1; }
    if wine_i386_probe; then
      wine_i386_say "32-bit programs run natively; switched off the qemu-i386 entry of binfmt_misc, which handed them to qemu"
      wine_i386_path=native
      wine_i386_say "32-bit path: native"
      return 0
    fi
    echo 1 > "$entry" || { echo "setup-wine: cannot switch $entry back on" >&2; return 1; }
  elif wine_i386_probe; then
    wine_i386_path=native
    wine_i386_say "32-bit path: native"
    return 0
  fi

  # The fallback: qemu user emulation for every i386 ELF, a current qemu where it can be had.
  if fetched=$("$fetch") && fetched=$(tail -n 1 <<< "$fetched") && [ -x "$fetched" ]; then
    qemu=$fetched
  else
    qemu=${KELDOR_QEMU_FALLBACK:-/usr/bin/qemu-i386-static}
    echo "setup-wine: WARNING: no current qemu; falling back to Debian 12's $qemu, under which each Wine process takes a minute to start and the Wine prefix about 40 minutes" >&2
    if [ $# -gt 0 ]; then "$@" || return 1; fi
  fi
  if [ ! -e "$dir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir" ||
      { echo "setup-wine: 32-bit programs do not run natively, and binfmt_misc cannot be mounted for qemu" >&2; return 1; }
  fi
  local replaced=
  if [ -e "$entry" ] && [ "$registered" != "$qemu" ]; then
    wine_i386_say "replacing the qemu-i386 entry of binfmt_misc, which ran $registered, with $qemu"
    echo -1 > "$entry" || { echo "setup-wine: cannot remove $entry" >&2; return 1; }
    replaced=1
  fi
  if [ -n "$replaced" ] || [ ! -e "$entry" ]; then
    wine_i386_register "$dir" "$qemu" || { echo "setup-wine: cannot register qemu-i386 with binfmt_misc" >&2; return 1; }
  elif ! wine_i386_entry_enabled "$entry"; then
    echo 1 > "$entry" || { echo "setup-wine: cannot switch on $entry" >&2; return 1; }
  fi
  wine_i386_probe || { echo "setup-wine: 32-bit programs run neither natively nor through qemu-i386 ($qemu)" >&2; return 1; }
  wine_i386_path=qemu wine_i386_qemu=$qemu
  wine_i386_say "32-bit path: qemu user emulation with $qemu (the kernel runs no 32-bit programs here, or KELDOR_I386_PATH=qemu; expect 32-bit work to take many times longer than natively)"
}

# "qemu" when an enabled qemu-i386 entry hands this machine's 32-bit programs to qemu (what
# setup-wine.sh chose, forced or not), else "native".
wine_i386_active_path() {
  local entry=${KELDOR_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}/qemu-i386
  if wine_i386_entry_enabled "$entry"; then echo qemu; else echo native; fi
}
