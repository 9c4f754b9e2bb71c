#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An executable whose window module is missing, comes from another build tree, is cut short or
# is built for another machine names it on standard error and ends with exit code 101 when asked
# for the window, before it touches the display (a cut module used to end it with SIGBUS).
#   window_module_missing.sh EXECUTABLE OTHER_BUILDS_MODULE WINDOW_MODULE
set -uo pipefail
exe=$1
other_module=$2
module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/err.log" 2>/dev/null; exit 1; }
export HOME=$work/home XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$work/app"
# A copy, not a link: the module is looked for beside the file /proc/self/exe names.
cp "$exe" "$work/app/reelkeeper"

# Starts the window and expects exit code 101 and the refusal of the module, whose reason is the
# rest of the line: refused WHAT PATTERN.
refused() {
  DISPLAY=:0 timeout 60 "$work/app/reelkeeper" > "$work/out.log" 2> "$work/err.log"
  local code=$?
  [[ $code -eq 101 ]] || fail "$1: exit code $code, expected 101"
  grep -q "^error while running reelkeeper: cannot load the window: $work/app/reelkeeper-window.so$2" \
    "$work/err.log" || fail "$1: standard error does not refuse the module"
  echo "$1: refused with exit code 101 and the module's path"
}

refused "a missing window module" ""
# The stand-in has the executable's version and sizes; only the build identity differs.
cp "$other_module" "$work/app/reelkeeper-window.so"
refused "another build's window module" " belongs to another build of reelkeeper\$"

# The real module, damaged: cut within its code, and patched to another machine (e_machine, the
# two bytes at offset 18, in this machine's little-endian order).
damaged=$work/app/reelkeeper-window.so
cp "$module" "$damaged" && truncate -s 4096 "$damaged"
refused "the window module cut to 4 KiB" \
  " is cut short: a loaded segment ends at byte [0-9]* of a file of 4096 bytes\$"
half=$(($(stat -c %s "$module") / 2))
cp "$module" "$damaged" && truncate -s "$half" "$damaged"
refused "the window module cut to half" \
  " is cut short: .* ends at byte [0-9]* of a file of $half bytes\$"
machine=$(od -An -tu2 -j18 -N2 "$exe" | tr -d ' ')
other_machine=183
[[ $machine -eq 183 ]] && other_machine=62
cp "$module" "$damaged"
printf "$(printf '\\x%02x\\x%02x' $((other_machine & 255)) $((other_machine >> 8)))" |
  dd of="$damaged" bs=1 seek=18 conv=notrunc status=none
refused "the window module built for another machine" \
  " is built for another machine (ELF machine $other_machine, this one is $machine)\$"
