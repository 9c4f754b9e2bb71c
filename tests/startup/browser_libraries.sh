#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Browser mode serves without GTK, WebKit or the window module in the process: those load only
# when the window opens. The window module itself must exist beside the executable.
#   browser_libraries.sh EXECUTABLE
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/await.sh"
exe=$1
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$work/out.log" 2>/dev/null; exit 1; }
export HOME=$work/home XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"

[[ -f $(dirname "$exe")/reelkeeper-window.so ]] || fail "no window module beside $exe"

"$exe" --browser --port 0 > "$work/out.log" 2>&1 &
pid=$!
await_line "$work/out.log" '^reelkeeper browser mode: http://127.0.0.1:' "$pid" ||
  fail "no start line"
loaded=$(grep -oE '/[^ ]*(libgtk-3|libgdk-3|libwebkit2gtk|libjavascriptcoregtk|reelkeeper-window)[^ ]*' \
  "/proc/$pid/maps" | sort -u)
[[ -z $loaded ]] || fail "browser mode loaded the window's libraries: $loaded"
kill -TERM "$pid"
wait "$pid"
code=$?
pid=
[[ $code -eq 0 ]] || fail "exit code $code after SIGTERM, expected 0"
echo "browser mode runs without the window's libraries"
