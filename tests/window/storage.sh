#!/usr/bin/env bash
# Local storage of the window survives a restart, and the bridge answers the page: the probe
# window runs twice under Xvfb with the same XDG folders.
#   storage.sh PROBE ARTIFACT_DIR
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
for run in 1 2; do
  "$probe" > "$work/out.$run.log" 2> "$work/err.$run.log" &
  pid=$!
  await_line "$work/err.$run.log" 'probe rejected' "$pid"
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  code=$?
  echo "--- run $run (exit $code)"; cat "$work/out.$run.log" "$work/err.$run.log"
  [[ $code -eq 0 ]] || fail "run $run: exit code $code"
  grep -q "probe visits $run" "$work/err.$run.log" || fail "run $run: expected visit $run"
  grep -q 'probe reply string \[\]' "$work/err.$run.log" || fail "run $run: no JSON text reply"
  grep -q 'probe rejected Command plugin:window|set_title not allowed by ACL' "$work/err.$run.log" ||
    fail "run $run: no ACL rejection"
done
[[ -d $XDG_DATA_HOME/com.reelkeeper.app ]] || fail "no data folder under XDG_DATA_HOME"
echo "local storage survived the restart"
INNER

xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/inner.sh" "$probe" "$work"
