#!/usr/bin/env bash
# The window under faults (faults_probe.cpp): replies racing with reloads, a message nested 100 000
# levels, the folder chooser answering a folder whose name is not UTF-8; the window must stay up
# and close with exit code 0, with no sanitizer report. Then a GTK call from a worker thread must
# be stopped by the main-thread check.
#   faults.sh PROBE ARTIFACT_DIR
set -uo pipefail
probe=$1
artifacts=$2
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"

cat > "$work/inner.sh" <<'INNER'
set -uo pipefail
probe=$1 work=$2
source "$RK_AWAIT_SH"
fail() { echo "FAIL: $*"; exit 1; }
sanitizer='AddressSanitizer|LeakSanitizer|ThreadSanitizer|runtime error:'

"$probe" "$work/pick" > "$work/out.log" 2> "$work/err.log" &
pid=$!
await_line "$work/err.log" 'probe done' "$pid" 120
alive=yes
kill -0 "$pid" 2>/dev/null || alive=no
kill -TERM "$pid" 2>/dev/null
wait "$pid"
code=$?
echo "--- the page's run (exit $code)"; cat "$work/out.log" "$work/err.log"
[[ $alive == yes ]] || fail "the window ended before the probe was done"
[[ $code -eq 0 ]] || fail "exit code $code, expected 0"
! grep -Eq "$sanitizer" "$work/err.log" || fail "a sanitizer reported an error"
expect() { grep -qxF "$1" "$work/err.log" || fail "expected the line: $1"; }
# The console line may carry the page's source location before the message.
expect_end() { grep -q -- "$1\$" "$work/err.log" || fail "expected a line ending: $1"; }
expect_end 'probe burst settled 201 of 201'
expect_end 'probe deep rejected invalid bridge message: nested deeper than 512 levels'
expect_end "probe chooser films answered $work/pick/films"
expect_end "probe chooser odd rejected 所选路径不是有效的 UTF-8 文本: $work/pick/caf�"
expect_end 'probe still answering 0.1.0'

for kind in query release; do
  "$probe" --off-thread=$kind > "$work/off.out" 2> "$work/off.err"
  code=$?
  echo "--- GTK off the main thread: $kind (exit $code)"; cat "$work/off.out" "$work/off.err"
  [[ $code -eq 134 ]] || fail "$kind: exit code $code, expected 134 (aborted)"
  grep -q 'GTK used off its main thread in' "$work/off.err" || fail "$kind: the check said nothing"
done
echo "the window stayed up under faults; the thread check stops GTK calls from other threads"
INNER

xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/inner.sh" "$probe" "$work"
status=$?
cp "$work/err.log" "$artifacts/window-faults.stderr.log" 2>/dev/null
exit $status
