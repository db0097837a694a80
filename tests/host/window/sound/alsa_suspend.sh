#!/usr/bin/env bash
# A sound device suspended during the main show (as a sound card is when the
# machine sleeps) never holds up the show: its presents go on at the
# refresh, and the music plays on once the device is back.
#
# The device is a test device of ALSA (tests/host/window/sound/alsa_suspend_device.c,
# an external PCM plugin in <build>/bin, made ALSA's default by an .asoundrc
# in a HOME of the test's own, with no sound server in reach), which plays
# in real time to nowhere. A second into the main show the test suspends it;
# resuming it then takes two seconds, which the caller of the resume waits
# out. Judged by the show's own presents: no interval between two of them
# reaches one second (a present held by the device would wait the two).
set -euo pipefail
bin="$TRILLDAX_BINARY_DIR/bin"
source "$TRILLDAX_SOURCE_DIR/tests/lib/harness.sh"

refresh_hz=70.086
title_frames=401
SHOW_PID=""
on_exit() {
  [ -z "$SHOW_PID" ] || kill "$SHOW_PID" 2>/dev/null || true
}
keep_going=1

mkdir -m 700 "$work/home" "$work/no-server" "$work/show"
cp "$bin/zozoro.mod" "$work/show/"
printf 'pcm_type.trilldax_suspend { lib "%s" }\npcm.!default { type trilldax_suspend }\n' \
  "$bin/libasound_module_pcm_trilldax_suspend.so" >"$work/home/.asoundrc"
xvfb_start

title_allowance=1
[ "${TRILLDAX_SANITIZED:-0}" = 1 ] && title_allowance=2
(cd "$work/show" && exec env HOME="$work/home" XDG_RUNTIME_DIR="$work/no-server" \
  TRILLDAX_TEST_SUSPEND="$work/suspend" TRILLDAX_TEST_DEVICE_LOG="$work/device.log" \
  TRILLDAX_PRESENT_LOG="$work/presents" "$bin/trilldax" >"$work/out" 2>"$work/err") &
SHOW_PID=$!
sleep "$(awk -v f=$title_frames -v hz=$refresh_hz -v a=$title_allowance 'BEGIN { print a * f / hz + 1 }')"
touch "$work/suspend"
sleep 4
kill -TERM "$SHOW_PID"
status=0
wait "$SHOW_PID" || status=$?
SHOW_PID=""

[ "$status" -eq 0 ] || fail "status $status"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
[ "$(tail -n 1 "$work/out")" = "$(tail -n 1 "$TRILLDAX_SOURCE_DIR/tests/lib/show_console.txt")" ] || fail "no farewell line"
grep -q '^suspended' "$work/device.log" 2>/dev/null || fail "the show's music never reached the test device (or it was not suspended)"
# The longest interval between main-show presents, and the music after the
# resume: the device took more than a second of it.
longest=$(awk -v f=$title_frames 'NR > f + 1 { d = ($1 - prev) / 1e6; if (d > m) m = d } { prev = $1 } END { printf "%.1f", m }' "$work/presents")
after=$(awk '$1 == "taken-after-resume" { print $2 }' "$work/device.log" 2>/dev/null)
echo "device: $(tr '\n' ' ' <"$work/device.log" 2>/dev/null); longest interval between main-show presents: $longest ms"
awk -v m="$longest" 'BEGIN { exit !(m < 1000) }' || fail "the suspended device held the show: presents $longest ms apart"
[ -n "$after" ] && [ "$after" -gt 44100 ] || fail "the music did not play on after the resume (${after:-no} frames taken)"
[ "$failures" -eq 0 ]
