#!/usr/bin/env bash
# Starts the real window under Xvfb and reads the size hints it gives the window manager: the
# window may not be made smaller than the page's layout needs (800 × 600).
#   min_size.sh EXECUTABLE ARTIFACT_DIR
set -uo pipefail
exe=$1
artifacts=$2
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"

cat > "$work/inner.sh" <<'INNER'
set -uo pipefail
exe=$1 work=$2
source "$RK_AWAIT_SH"
"$exe" > "$work/out.log" 2> "$work/err.log" &
pid=$!
fail() { echo "FAIL: $*"; kill -KILL "$pid" 2>/dev/null; exit 1; }
await_line "$work/out.log" 'window reelkeeper opened' "$pid" || fail "the window did not open"
# GTK's hidden leader window carries the same name: look at every window of that name.
found=""
for _ in $(seq 1 100); do
  for id in $(xwininfo -root -tree | awk '/"reelkeeper"/ { print $1 }'); do
    hints=$(xprop -id "$id" WM_NORMAL_HINTS 2>/dev/null)
    [[ $hints == *"minimum size"* ]] && found=$hints
  done
  [[ -n $found ]] && break
  sleep 0.1
done
echo "$found"
[[ $found == *"program specified minimum size: 800 by 600"* ]] || fail "no minimum size of 800 by 600"
echo "the window asks for a minimum size of 800 by 600"
kill -TERM "$pid"
wait "$pid"
code=$?
[[ $code -eq 0 ]] || fail "exit code $code after the window closed, expected 0"
INNER

xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/inner.sh" "$exe" "$work"
status=$?
cp "$work/out.log" "$artifacts/window-min-size.stdout.log" 2>/dev/null
cp "$work/err.log" "$artifacts/window-min-size.stderr.log" 2>/dev/null
exit $status
