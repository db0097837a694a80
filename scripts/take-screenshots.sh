#!/usr/bin/env bash
# Takes the README's screenshots from the real trilldax window under a private
# Xvfb: the title, the main show with the Swedish flag, and with the
# Australian flag. Each is the 960 x 720 window as it first opens.
#
#   scripts/take-screenshots.sh [BUILD_DIR] [OUT_DIR]
#
# BUILD_DIR (default: build) holds bin/trilldax and bin/zozoro.mod; OUT_DIR
# (default: docs) receives screenshot-title.png, screenshot-sweden.png and
# screenshot-australia.png. The show runs silently when there is no sound
# server. The moments are counted from the window's appearance at 70.086
# frames a second: title frame ~200 (2.9 s, the hold), main-show frame ~300
# (10 s: 401 title frames, then 300), and main-show frame ~2500 (41 s: the
# flag switched to the Australian one at 1806 under the white flash, whose
# colours are back from 1956).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$root/build}" && pwd)
out_dir=${2:-$root/docs}
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
[ -x "$build_dir/bin/trilldax" ] && [ -f "$build_dir/bin/zozoro.mod" ] ||
  { echo "take-screenshots.sh: build trilldax in $build_dir first" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "take-screenshots.sh: $tool is missing (scripts/install-deps.sh --tests)" >&2; exit 1; }
done

source "$root/tests/lib/xvfb.sh"
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

xvfb_start 1280x1024x24
cd "$build_dir/bin"
./trilldax >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | head -n 1) || true
[ -n "$window" ] || { echo "take-screenshots.sh: no window appeared" >&2; cat "$work/stderr" >&2; exit 1; }
opened=$(date +%s.%N)

# Sleeps until $1 seconds after the window opened, then shoots the window.
shoot_at() {
  local wait
  wait=$(awk -v t="$1" -v o="$opened" -v n="$(date +%s.%N)" 'BEGIN { d = o + t - n; print (d > 0 ? d : 0) }')
  sleep "$wait"
  import -window "$window" "$work/shot.png"
  /usr/bin/convert "$work/shot.png" -strip "$out_dir/$2"
  echo "$out_dir/$2"
}
shoot_at 2.9 screenshot-title.png
shoot_at 10.0 screenshot-sweden.png
shoot_at 41.0 screenshot-australia.png

xdotool key --window "$window" space 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "take-screenshots.sh: trilldax ended with status $status" >&2; exit 1; }
