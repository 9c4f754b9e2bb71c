#!/usr/bin/env bash
# Starts the real window under Xvfb with fresh HOME and XDG folders, waits until the page has
# loaded from the embedded assets and its first command ("get_root_folders") was answered, keeps
# a screenshot, then closes the window with SIGTERM and expects exit code 0.
#   smoke.sh EXECUTABLE ARTIFACT_DIR
set -uo pipefail
exe=$1
artifacts=$2
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"

cat > "$work/inner.sh" <<'INNER'
set -uo pipefail
exe=$1 work=$2 artifacts=$3
"$exe" > "$work/out.log" 2> "$work/err.log" &
pid=$!
fail() { echo "FAIL: $*"; kill -KILL "$pid" 2>/dev/null; exit 1; }
for _ in $(seq 1 600); do
  grep -q '获取根文件夹列表' "$work/out.log" && grep -q 'page loaded: reelkeeper://app/index.html' "$work/out.log" && break
  kill -0 "$pid" 2>/dev/null || fail "the application ended early"
  sleep 0.1
done
grep -q '获取根文件夹列表' "$work/out.log" || fail "the page's first command did not arrive"
# Let the reply reach the page and the page draw it (software rendering is slow under Xvfb).
sleep 8
kill -0 "$pid" 2>/dev/null || fail "the application ended after the first command"
ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size 1400x900 -i "$DISPLAY" -frames:v 1 \
  "$artifacts/window-smoke.png" || echo "warning: no screenshot"
kill -TERM "$pid"
wait "$pid"
code=$?
[[ $code -eq 0 ]] || fail "exit code $code after the window closed, expected 0"
echo "window closed with exit code 0"
INNER

xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/inner.sh" "$exe" "$work" "$artifacts"
status=$?
cp "$work/out.log" "$artifacts/window-smoke.stdout.log" 2>/dev/null
cp "$work/err.log" "$artifacts/window-smoke.stderr.log" 2>/dev/null
echo "--- standard output"; cat "$work/out.log" 2>/dev/null
echo "--- standard error"; cat "$work/err.log" 2>/dev/null
if [[ $status -eq 0 ]] && grep -E 'CRITICAL' "$work/err.log" >/dev/null; then
  echo "FAIL: GTK or WebKit reported a critical error"
  status=1
fi
exit $status
