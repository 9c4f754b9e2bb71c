#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An executable whose window module is missing, or comes from another build tree, names it on
# standard error and ends with exit code 101 when asked for the window, before it touches the
# display.
#   window_module_missing.sh EXECUTABLE OTHER_BUILDS_MODULE
set -uo pipefail
exe=$1
other_module=$2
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
