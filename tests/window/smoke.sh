#!/usr/bin/env bash
# The window under Xvfb with fresh HOME and XDG folders, twice:
#   the application itself: the page loads from the embedded assets and its first command
#     ("get_root_folders") reaches the native side; SIGTERM closes the window with exit code 0;
#   the smoke probe (smoke_probe.cpp), the same window and page with a root folder registered
#     first: the page must draw that folder's name, which it can only have from the reply, after
#     its loading view and without an error toast. A screenshot of that is kept.
#   smoke.sh EXECUTABLE SMOKE_PROBE ARTIFACT_DIR
set -uo pipefail
exe=$1
probe=$2
artifacts=$3
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"

cat > "$work/inner.sh" <<'INNER'
set -uo pipefail
exe=$1 probe=$2 work=$3 artifacts=$4
pid=""
source "$RK_AWAIT_SH"
fail() { echo "FAIL: $*"; [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; exit 1; }
close_window() {
  kill -TERM "$pid"
  wait "$pid"
  local code=$?
  pid=""
  [[ $code -eq 0 ]] || fail "$1: exit code $code after the window closed, expected 0"
}

"$exe" > "$work/out.log" 2> "$work/err.log" &
pid=$!
await_line "$work/out.log" 'page loaded: reelkeeper://app/index.html' "$pid" ||
  fail "the page did not load"
await_line "$work/out.log" '获取根文件夹列表' "$pid" ||
  fail "the page's first command did not arrive"
close_window "the application"
echo "the application loaded its page, took its first command and closed with exit code 0"

mkdir -p "$work/films"
"$probe" "$work/films" > "$work/probe.out.log" 2> "$work/probe.err.log" &
pid=$!
await_line "$work/probe.err.log" 'probe error toasts: ' "$pid" ||
  fail "the page never left its loading view"
# The console line may carry the page's source location before the message.
for line in 'probe loading view first: true' 'probe root folders drawn: 影片库' \
  'probe error toasts: none'; do
  grep -q -- "$line\$" "$work/probe.err.log" || fail "expected a line ending: $line"
done
await_line "$work/probe.err.log" 'probe layout painted' "$pid" ||
  echo "warning: the layout was not painted"
ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size 1400x900 -i "$DISPLAY" -frames:v 1 \
  "$artifacts/window-smoke.png" || echo "warning: no screenshot"
close_window "the smoke probe"
echo "the page drew the reply to its first command"
INNER

xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/inner.sh" "$exe" "$probe" "$work" "$artifacts"
status=$?
for log in out:stdout err:stderr probe.out:probe-stdout probe.err:probe-stderr; do
  cp "$work/${log%%:*}.log" "$artifacts/window-smoke.${log#*:}.log" 2>/dev/null
  echo "--- ${log#*:}"; cat "$work/${log%%:*}.log" 2>/dev/null
done
if [[ $status -eq 0 ]] && grep -E 'CRITICAL' "$work/err.log" "$work/probe.err.log" >/dev/null; then
  echo "FAIL: GTK or WebKit reported a critical error"
  status=1
fi
exit $status
