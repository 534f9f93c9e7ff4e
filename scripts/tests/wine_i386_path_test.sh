#!/usr/bin/env bash
# How scripts/wine-i386.sh chooses between native 32-bit and qemu, against a stand-in
# binfmt_misc folder and a stand-in probe that runs "natively" or "through qemu" as the
# folder's entries say. Needs no Wine and no root; runs in a second.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../wine-i386.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The probe: an enabled qemu-i386 entry (or a registration of one) runs it through qemu,
# unless $FAKE_QEMU_BROKEN; otherwise it runs only where $FAKE_NATIVE=1, as the kernel would.
cat > "$tmp/probe" <<'EOF'
#!/usr/bin/env bash
entry=$FAKE_BINFMT/qemu-i386
if [ -e "$entry" ]; then
  case $(head -n 1 "$entry") in enabled|1) qemu=1 ;; *) qemu=0 ;; esac
elif grep -q '^:qemu-i386:M::' "$FAKE_BINFMT/register" 2>/dev/null; then
  qemu=1
else
  qemu=0
fi
if [ "$qemu" = 1 ] && [ -z "${FAKE_QEMU_BROKEN:-}" ]; then exit 42; fi
if [ "$qemu" = 0 ] && [ "${FAKE_NATIVE:-0}" = 1 ]; then exit 42; fi
echo "cannot execute binary file: Exec format error" >&2
exit 126
EOF
chmod +x "$tmp/probe"

# shellcheck source=scripts/tests/check.sh
source "$here/check.sh"

# run_case NAME ENTRY [VAR=VALUE...]: a binfmt folder with an empty register file, another
# party's entry, and a qemu-i386 entry reading ENTRY ("" for none); sets $dir, $status, $out,
# $path and $prepared (whether the qemu install step ran).
run_case() {
  local name=$1 entry=$2
  shift 2
  dir=$tmp/$name
  mkdir -p "$dir"
  : > "$dir/register"
  printf 'enabled\ninterpreter /usr/bin/python3.11\n' > "$dir/python3.11"
  [ -z "$entry" ] || printf '%s\ninterpreter /usr/bin/qemu-i386-static\n' "$entry" > "$dir/qemu-i386"
  status=0
  out=$(env KELDOR_BINFMT_DIR="$dir" KELDOR_I386_PROBE="$tmp/probe" FAKE_BINFMT="$dir" "$@" \
          bash -c 'source "$0"; wine_i386_choose touch "$1/prepared" && echo "path=$wine_i386_path"' \
          "$lib" "$dir" 2>&1) || status=$?
  path=$(sed -n 's/^path=//p' <<< "$out")
  prepared=no
  [ ! -e "$dir/prepared" ] || prepared=yes
}
other_untouched() { [ "$(head -n 1 "$dir/python3.11")" = enabled ]; }

echo "case: 32-bit runs natively, nothing registered"
run_case native "" FAKE_NATIVE=1
check "takes the native path" [ "$status:$path" = 0:native ]
check "says which path it took" said "32-bit path: native"
check "registers nothing" [ ! -s "$dir/register" ]
check "installs no qemu" [ "$prepared" = no ]

echo "case: 32-bit does not run natively, nothing registered"
run_case fallback "" FAKE_NATIVE=0
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "says which path it took" said "32-bit path: qemu user emulation"
check "installs qemu first" [ "$prepared" = yes ]
check "registers qemu-i386 for i386 ELF files" grep -q '^:qemu-i386:M::\\x7fELF\\x01\\x01\\x01.*\\x02\\x00\\x03\\x00:.*:/usr/bin/qemu-i386-static:F$' "$dir/register"
check "leaves another entry alone" other_untouched

echo "case: 32-bit runs natively, and an earlier run left qemu-i386 enabled"
run_case stale enabled FAKE_NATIVE=1
check "takes the native path" [ "$status:$path" = 0:native ]
check "switches the qemu-i386 entry off" [ "$(cat "$dir/qemu-i386")" = 0 ]
check "says so in one line" [ "$(grep -c "switched off the qemu-i386 entry" <<< "$out")" = 1 ]
check "registers nothing" [ ! -s "$dir/register" ]
check "leaves another entry alone" other_untouched

echo "case: 32-bit does not run natively, and qemu-i386 is enabled already"
run_case kept enabled FAKE_NATIVE=0
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "leaves the entry on after probing without it" [ "$(cat "$dir/qemu-i386")" = 1 ]
check "registers nothing twice" [ ! -s "$dir/register" ]

echo "case: 32-bit does not run natively, and qemu-i386 was switched off"
run_case off disabled FAKE_NATIVE=0
check "takes the qemu path" [ "$status:$path" = 0:qemu ]
check "switches the entry on" [ "$(cat "$dir/qemu-i386")" = 1 ]

echo "case: 32-bit runs neither natively nor through qemu"
run_case neither "" FAKE_NATIVE=0 FAKE_QEMU_BROKEN=1
check "fails" [ "$status" -ne 0 ]
check "says why" said "32-bit programs run neither natively nor through qemu-i386"

echo "case: the probe the script makes"
probe=$tmp/real-probe
bash -c 'source "$0"; wine_i386_make_probe "$1"' "$lib" "$probe"
out=$(od -An -tx1 -N4 "$probe")
check "is a 96-byte ELF file" [ "$(stat -c %s "$probe") $(echo $out)" = "96 7f 45 4c 46" ]
status=0
"$probe" || status=$?
out="probe status $status"
check "exits 42 on this machine" [ "$status" = 42 ]

if [ "$failures" -eq 0 ]; then
  echo "wine_i386_path_test: PASS"
else
  echo "wine_i386_path_test: FAIL ($failures checks failed)"
  exit 1
fi
