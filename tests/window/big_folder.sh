#!/usr/bin/env bash
# A folder of 300 videos in the window under Xvfb: the page draws only the cards near its view,
# and scrolled through half a view at a time, in the grid and in the list, it draws every card,
# in order, with every cover, and never a view without a card (big_folder.js watches the page).
# A stand-in ffprobe describes each video at once.
#   big_folder.sh SMOKE_PROBE SCRIPT ARTIFACT_DIR
set -uo pipefail
probe=$1
script=$2
artifacts=$3
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"

library=$work/大片库
mkdir -p "$library" "$work/bin"
ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 "$work/clip.mp4" &&
  ffmpeg -v error -y -f lavfi -i color=c=orange:s=320x180 -frames:v 1 "$work/cover.jpg" || {
  echo "FAIL: ffmpeg could not make the clip"
  exit 1
}
for ((i = 0; i < 300; i++)); do
  printf -v stem 'clip %03d' "$i"
  cp "$work/clip.mp4" "$library/$stem.mp4"
  ((i % 3 == 0)) && cp "$work/cover.jpg" "$library/$stem.jpg"
done
cat > "$work/bin/report.json" <<'JSON'
{"streams":[{"codec_type":"video","codec_name":"mpeg4","width":160,"height":120}],"format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"1.000000"}}
JSON
printf '#!/bin/sh\nexec cat %q\n' "$work/bin/report.json" > "$work/bin/ffprobe"
chmod +x "$work/bin/ffprobe"
export PATH=$work/bin:$PATH

cat > "$work/inner.sh" <<'INNER'
set -uo pipefail
probe=$1 script=$2 library=$3 work=$4 artifacts=$5
source "$RK_AWAIT_SH"
"$probe" "$library" "$script" > "$work/out.log" 2> "$work/err.log" &
pid=$!
status=0
if await_line "$work/err.log" 'probe big folder \(done\|failed\)' "$pid" 180; then
  ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size 1400x900 -i "$DISPLAY" \
    -frames:v 1 "$artifacts/window-big-folder.png" || echo "warning: no screenshot"
  for line in 'grid views without a card: 0' 'grid seen in order: true' \
    'grid covers shown: true' 'list views without a card: 0' 'list seen in order: true' 'done'; do
    grep -q -- "probe big folder $line\$" "$work/err.log" || {
      echo "FAIL: expected a line ending: probe big folder $line"
      status=1
    }
  done
  for form in grid list; do
    most=$(sed -n "s/.*probe big folder $form drawn at most: \([0-9]*\)\$/\1/p" "$work/err.log")
    if [[ -z $most ]] || ((most == 0 || most > 80)); then
      echo "FAIL: the $form drew ${most:-no} cards at most; expected a few rows' worth"
      status=1
    fi
  done
else
  status=1
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
exit $status
INNER

xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/inner.sh" "$probe" "$script" "$library" \
  "$work" "$artifacts"
status=$?
for log in out:stdout err:stderr; do
  cp "$work/${log%%:*}.log" "$artifacts/window-big-folder.${log#*:}.log" 2>/dev/null
done
echo "--- the page's lines"
grep 'probe big folder' "$work/err.log" 2>/dev/null
if [[ $status -eq 0 ]] && grep -E 'CRITICAL' "$work/err.log" >/dev/null; then
  echo "FAIL: GTK or WebKit reported a critical error"
  status=1
fi
[[ $status -eq 0 ]] && echo "the window drew a folder of 300 videos a few rows at a time, all of it"
exit $status
