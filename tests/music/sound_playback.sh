#!/usr/bin/env bash
# The show's music through a real PulseAudio server, end to end: the test
# starts its own server (a null sink, a private runtime folder, no other
# client), runs trilldax under a private Xvfb for the title and a few seconds
# of main show, and records the sink's monitor with parecord. Then sox says:
#   - the title was silent;
#   - music (not silence) starts with the main show and lasts as long as it;
#   - the show kept its refresh rate while playing (the window host's present
#     log, TRILLDAX_PRESENT_LOG: one CLOCK_MONOTONIC time in ns per present).
# Then a show whose server dies under it, and the same show with no server
# at all: silent, not a word about sound, normal end.
#
#   sound_playback.sh [pulse|alsa|stop-after-fork]
#
# alsa: the show's PulseAudio output is kept from the server (its runtime
# folder is an empty one) and ALSA's default device is pointed at the
# server through ALSA's pulse plugin (an .asoundrc in a HOME of the test's
# own), so the show's ALSA output is the one chosen and heard.
#
# stop-after-fork: only the server, and the PulseAudio output stopped in a
# forked process (tests/music/pulse_stop_after_fork.cpp).
#
# The monitor of a null sink records only while some stream plays into the
# sink; the show opens its stream at start-up, so the recording begins at
# the show's music start-up, a moment before its first frame.
set -euo pipefail
bin="$TRILLDAX_BINARY_DIR/bin"
source "$TRILLDAX_SOURCE_DIR/tests/lib/xvfb.sh"
source "$TRILLDAX_SOURCE_DIR/tests/lib/pulse.sh"

output=${1:-pulse}
refresh_hz=70.086
title_frames=401
main_seconds=4

work=$(mktemp -d)
REC_PID=""
SHOW_PID=""
cleanup() {
  for pid in "$SHOW_PID" "$REC_PID"; do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
  pulse_stop
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The server (XDG_RUNTIME_DIR is its folder from here on).
pulse_start || { echo "FAIL the PulseAudio server did not start"; exit 1; }
mkdir "$work/show"
show_env=()
if [ "$output" = alsa ]; then
  mkdir -m 700 "$work/home" "$work/no-server"
  printf 'pcm.!default { type pulse server "unix:%s" }\nctl.!default { type pulse server "unix:%s" }\n' \
    "$XDG_RUNTIME_DIR/pulse/native" "$XDG_RUNTIME_DIR/pulse/native" >"$work/home/.asoundrc"
  show_env=(HOME="$work/home" XDG_RUNTIME_DIR="$work/no-server")
fi
cp "$bin/zozoro.mod" "$work/show/"
xvfb_start

# run_show LOG SECONDS: the show from its folder for the title and SECONDS
# of main show, then SIGTERM, which ends it at the end of a frame. Sets
# SHOW_STATUS and SHOW_CPU (the show's user + system seconds). The
# sanitizer build's slow show gets twice the title's time, so that a busy
# machine does not end it before the main show.
title_allowance=1
[ "${TRILLDAX_SANITIZED:-0}" = 1 ] && title_allowance=2
run_show() {
  local log=$1 seconds=$2
  (cd "$work/show" && exec env "${show_env[@]}" TRILLDAX_PRESENT_LOG="$log" "$bin/trilldax" >"$log.out" 2>"$log.err") &
  SHOW_PID=$!
  sleep "$(awk -v f=$title_frames -v hz=$refresh_hz -v a=$title_allowance -v s="$seconds" 'BEGIN { print a * f / hz + s }')"
  local ticks
  ticks=$(awk '{ print $14 + $15 }' "/proc/$SHOW_PID/stat" 2>/dev/null || echo 0)
  SHOW_CPU=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
  kill -TERM "$SHOW_PID"
  SHOW_STATUS=0
  wait "$SHOW_PID" || SHOW_STATUS=$?
  SHOW_PID=""
}

# check_run LOG WHAT: status 0, the show's own lines only, nothing on
# stderr, and the main show's mean present rate; sets MAIN_SECONDS (first
# to last main-show present) and TITLE_SECONDS (first present to the first
# main-show present).
check_run() {
  local log=$1 what=$2
  [ "$SHOW_STATUS" -eq 0 ] || fail "$what: status $SHOW_STATUS"
  [ ! -s "$log.err" ] || fail "$what: stderr: $(cat "$log.err")"
  grep -q 'MikMod' "$log.out" && fail "$what: a MikMod line: $(grep MikMod "$log.out")"
  [ "$(tail -n 1 "$log.out")" = "$(tail -n 1 "$TRILLDAX_SOURCE_DIR/tests/lib/show_console.txt")" ] || fail "$what: no farewell line"
  local stats
  stats=$(awk -v f=$title_frames '
    NR == 1 { first = $1 }
    NR == f + 1 { main = $1 }
    { last = $1; n = NR }
    END { if (n <= f + 1) { print "0 0 0"; exit }
          printf "%.4f %.4f %.3f\n", (main - first) / 1e9, (last - main) / 1e9, (n - f - 1) / ((last - main) / 1e9) }' "$log")
  read -r TITLE_SECONDS MAIN_SECONDS rate <<<"$stats"
  echo "$what: title ${TITLE_SECONDS} s, main show ${MAIN_SECONDS} s at $rate presents/s, show cpu ${SHOW_CPU} s"
  # A sound output that blocks in its update drags the show far below the
  # refresh rate (the library's own PulseAudio output: about 41 a second).
  # The sanitizer build's unoptimised show is only held to the upper bound.
  low=60
  [ "${TRILLDAX_SANITIZED:-0}" = 1 ] && low=0
  awk -v r="$rate" -v low="$low" 'BEGIN { exit !(r >= low && r <= 71) }' ||
    fail "$what: main show at $rate presents/s, not ~$refresh_hz"
}

if [ "$output" = stop-after-fork ]; then
  "$bin/pulse_stop_after_fork" || fail "the PulseAudio output's stop in a forked process"
  exit $((failures > 0))
fi

parecord --latency-msec=10 --device=nullsink.monitor --file-format=wav "$work/rec.wav" &
REC_PID=$!
for _ in $(seq 100); do [ -n "$(pactl list short source-outputs)" ] && break; sleep 0.05; done

run_show "$work/with-server.log" "$main_seconds"
check_run "$work/with-server.log" "$output, with a server"
sleep 0.3
if ! kill -INT "$REC_PID" 2>/dev/null || ! kill -0 "$PULSE_PID" 2>/dev/null; then
  # The recording ended early: the server went away. Its log says why.
  echo "FAIL the PulseAudio server ended during the run; the end of its log:"
  tail -n 20 "$PULSE_LOG" 2>/dev/null || true
  exit 1
fi
wait "$REC_PID" 2>/dev/null || true
REC_PID=""

# Where the sound starts and ends in the recording: sox's silence effect
# cuts everything before the first (and, reversed, after the last) 10 ms
# above 0.5 % of full scale.
length=$(soxi -D "$work/rec.wav")
sox "$work/rec.wav" "$work/from-onset.wav" silence 1 0.01 0.5%
sox "$work/rec.wav" "$work/to-end.wav" reverse silence 1 0.01 0.5% reverse
onset=$(awk -v l="$length" -v t="$(soxi -D "$work/from-onset.wav")" 'BEGIN { printf "%.3f", l - t }')
ending=$(soxi -D "$work/to-end.wav")
echo "recording: $length s, music from $onset s to $ending s"

# The title is silent: not a sample above the noise floor before the music.
title_peak=$(sox "$work/rec.wav" -n trim 0 "$(awk -v o="$onset" 'BEGIN { print o - 0.05 }')" stat 2>&1 |
  awk '/Maximum amplitude/ { print $3 }')
awk -v p="$title_peak" 'BEGIN { exit !(p < 0.001) }' || fail "the title is not silent (peak $title_peak)"
# The music starts with the main show: it ends at the key (the stop), and
# lasts as long as the main show, no more (else it began in the title), no
# less (a gap or dropped sound). The start of the recording is not a clock:
# a null sink that has been idle renders ahead up to two seconds, and the
# monitor skips them.
music=$(awk -v a="$onset" -v b="$ending" 'BEGIN { printf "%.3f", b - a }')
awk -v d="$music" -v m="$MAIN_SECONDS" 'BEGIN { d -= m; if (d < 0) d = -d; exit !(d <= 0.25) }' ||
  fail "music for $music s, main show $MAIN_SECONDS s"
awk -v o="$onset" 'BEGIN { exit !(o >= 1) }' || fail "only $onset s of the title recorded: its silence is not shown"
# Music throughout, not silence: every half second of it holds sound.
for start in $(awk -v a="$onset" -v b="$ending" 'BEGIN { for (t = a; t + 0.5 <= b; t += 0.5) print t }'); do
  rms=$(sox "$work/rec.wav" -n trim "$start" 0.5 stat 2>&1 | awk '/RMS     amplitude/ { print $3 }')
  awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || fail "near silence at $start s (RMS $rms)"
done

# The server dies a second into the main show: the output falls silent and
# the show goes on at its rate to its normal end, without a word.
(sleep "$(awk -v f=$title_frames -v hz=$refresh_hz -v a=$title_allowance 'BEGIN { print a * f / hz + 1 }')" && kill -KILL "$PULSE_PID") &
killer=$!
run_show "$work/server-lost.log" 3
{ wait "$killer" || true; wait "$PULSE_PID" || true; } 2>/dev/null
PULSE_PID=""
check_run "$work/server-lost.log" "$output, server lost during the show"

# Without a server: the automatic choice falls through to silence, quietly.
run_show "$work/no-server.log" 2
check_run "$work/no-server.log" "$output, without a server"
[ "$(grep -c 'palette\|image' "$work/no-server.log.out")" -eq 4 ] || fail "without a server: $(cat "$work/no-server.log.out")"

[ "$failures" -eq 0 ]
