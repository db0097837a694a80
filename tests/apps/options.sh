#!/usr/bin/env bash
# trilldax's command line, end to end with the real binary.
#
#   --help and --version: their text on stdout, status 0, no display needed;
#   trilldax-capture --version the same version
#   --window: every malformed or out-of-range size refused with one line on
#   stderr naming the option and the reason, status 2, before any window
#   --window 640x480 under a private Xvfb: the window opens at that size;
#   SIGTERM then ends the show the normal way
set -euo pipefail
bin="${TRILLDAX_BINARY_DIR:?}/bin"
source "${TRILLDAX_SOURCE_DIR:?}/tests/lib/harness.sh"
keep_going=1

# No display for the first checks: none of them may need one.
(unset DISPLAY WAYLAND_DISPLAY; "$bin/trilldax" --help) >"$work/help" 2>&1 || fail "--help: status $?"
grep -q -- '--fullscreen' "$work/help" && grep -q -- '--window WxH' "$work/help" && grep -q '^Usage: trilldax' "$work/help" ||
  fail "--help does not show the usage and the options"
version=$(unset DISPLAY WAYLAND_DISPLAY; "$bin/trilldax" --version 2>&1) || fail "--version: status $?"
[[ "$version" =~ ^trilldax\ [0-9]+\.[0-9]+ ]] || fail "--version printed: $version"
capture_version=$("$bin/trilldax-capture" --version 2>&1) || fail "trilldax-capture --version: status $?"
[ "$capture_version" = "trilldax-capture ${version#trilldax }" ] || fail "trilldax-capture --version printed: $capture_version"

# Refused sizes: argument, then the reason the one line must give.
while IFS='|' read -r size reason; do
  status=0
  (unset DISPLAY WAYLAND_DISPLAY; "$bin/trilldax" --window "$size") >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 2 ] || [ -s "$work/out" ] || [ "$(wc -l <"$work/err")" -ne 1 ] ||
    ! grep -qF -- "trilldax: --window $size: $reason" "$work/err"; then
    fail "--window '$size': status $status, stderr: $(cat "$work/err")"
  else
    echo "ok   --window '$size' refused: $(cat "$work/err")"
  fi
done <<'CASES'
960|give the size as WIDTHxHEIGHT
x720|give the size as WIDTHxHEIGHT
960x|give the size as WIDTHxHEIGHT
960X720|give the size as WIDTHxHEIGHT
960x720x1|give the size as WIDTHxHEIGHT
-960x720|give the size as WIDTHxHEIGHT
960x 720|give the size as WIDTHxHEIGHT
1e3x720|give the size as WIDTHxHEIGHT
9999999999999999999999ax720|give the size as WIDTHxHEIGHT
319x240|the smallest window is 320x240
320x239|the smallest window is 320x240
0x0|the smallest window is 320x240
16385x720|the largest window is 16384
99999999999999999999999x720|the largest window is 16384
CASES
status=0
(unset DISPLAY WAYLAND_DISPLAY; "$bin/trilldax" --frobnicate) 2>"$work/err" >/dev/null || status=$?
[ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] || fail "an unknown option: status $status, $(cat "$work/err")"

xvfb_start
(cd "$bin" && exec ./trilldax --window 640x480) >"$work/out" 2>"$work/err" &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | head -n 1) || true
if [ -z "$window" ]; then
  fail "--window 640x480: no window appeared"
else
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
  [ "$geometry" = 640x480 ] && echo "ok   --window 640x480 opened a 640x480 window" ||
    fail "--window 640x480 opened a window of $geometry"
  kill -TERM "$pid"
fi
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] && [ "$(tail -n 1 "$work/out")" = "Trilldax, trilldax, trilldax! Oi, oi, oi!" ] ||
  fail "--window 640x480 then SIGTERM: status $status, not the normal end"

[ "$failures" -eq 0 ]
