#!/usr/bin/env bash
# The show's music through a real PulseAudio server, end to end: the test
# starts its own server (a null sink, a private runtime folder, no other
# client), runs trilldax under a private Xvfb for the title and a few seconds
# of main show, and records the sink's monitor with parecord. Then sox says:
#   - the title was silent;
#   - music (not silence) starts with the main show and lasts as long as it;
#   - the show kept its refresh rate while playing (the window host's present
#     log, TRILLDAX_PRESENT_LOG: one CLOCK_MONOTONIC time in ns per present),
#     judged by the median interval, which a busy machine leaves alone.
# Then a show whose server is killed and started again under it: the music
# comes back. And the same show with no server at all: silent, not a word
# about sound, normal end.
#
#   sound_playback.sh [pulse|alsa|stop-after-fork]
#
# alsa: the show's PulseAudio output (and SDL's) is kept from the server
# (its runtime folder is an empty one) and ALSA's default device is pointed
# at the server through ALSA's pulse plugin (an .asoundrc in a HOME of the
# test's own), so the show's SDL output, on SDL's ALSA driver, is the one
# chosen and heard.
#
# stop-after-fork: only the server, and the PulseAudio output stopped in a
# forked process (tests/host/window/sound/pulse_stop_after_fork.cpp).
#
# The monitor of a null sink records only while some stream plays into the
# sink; the show opens its stream at start-up, so the recording begins at
# the show's music start-up, a moment before its first frame.
set -euo pipefail
bin="$TRILLDAX_BINARY_DIR/bin"
source "$TRILLDAX_SOURCE_DIR/tests/lib/harness.sh"

output=${1:-pulse}
refresh_hz=70.086
title_frames=401
main_seconds=4

REC_PID=""
SHOW_PID=""
on_exit() {
  for p in "$SHOW_PID" "$REC_PID" "$(cat "$work/rec-restarted.pid" 2>/dev/null)"; do
    [ -z "$p" ] || kill "$p" 2>/dev/null || true
  done
}
keep_going=1

# The server (XDG_RUNTIME_DIR is its folder from here on).
pulse_start || { echo "FAIL the PulseAudio server did not start"; exit 1; }
mkdir "$work/show"
show_env=()
if [ "$output" = alsa ]; then
  mkdir -m 700 "$work/home" "$work/no-server"
  printf 'pcm.!default { type pulse server "unix:%s" }\nctl.!default { type pulse server "unix:%s" }\n' \
    "$XDG_RUNTIME_DIR/pulse/native" "$XDG_RUNTIME_DIR/pulse/native" >"$work/home/.asoundrc"
  # The plugin's blocks go to the server over the socket, not in shared
  # memory: PulseAudio 16 passes a client's shared blocks on to the
  # monitor's recorder by reference and can abort on them when that client
  # closes its stream (its log: "Cannot send block reference with
  # non-registered memfd ID", then a failed assertion in memblock.c); the
  # ALSA output of our own that came before SDL's met it too.
  printf 'enable-shm = no\nenable-memfd = no\n' >"$work/home/client.conf"
  show_env=(HOME="$work/home" XDG_RUNTIME_DIR="$work/no-server" PULSE_CLIENTCONFIG="$work/home/client.conf")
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

# check_run LOG WHAT [LINE]: status 0, the show's own lines only, nothing on
# stderr (but LINE, where given), and the main show's present rate; sets
# MAIN_SECONDS (first to last main-show present) and TITLE_SECONDS (first
# present to the first main-show present).
check_run() {
  local log=$1 what=$2 allowed=${3:-}
  [ "$SHOW_STATUS" -eq 0 ] || fail "$what: status $SHOW_STATUS"
  [ -z "$(grep -vxF -e "$allowed" "$log.err")" ] || fail "$what: stderr: $(cat "$log.err")"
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
  # The median interval between main-show presents: a sound output that
  # blocks in its update holds up every frame (the library's own PulseAudio
  # output: about 41 presents a second), while a busy machine that wakes the
  # show late only stretches some intervals and leaves the median at one
  # refresh.
  local median
  median=$(awk -v f=$title_frames 'NR > f + 1 { print ($1 - prev) / 1e6 } { prev = $1 }' "$log" | sort -g |
    awk '{ a[NR] = $1 } END { if (NR == 0) print 0; else printf "%.3f", a[int((NR + 1) / 2)] }')
  echo "$what: title ${TITLE_SECONDS} s, main show ${MAIN_SECONDS} s at $rate presents/s (median interval $median ms), show cpu ${SHOW_CPU} s"
  # Never faster than the refresh; about one refresh apart as a rule, except
  # in the sanitizer build, whose unoptimised show may not keep up. A machine
  # loaded past its cores wakes the show late often enough to lift the
  # median a little; an output that blocks every update lifts it to 1.7
  # refreshes (41 presents a second), well past the bound.
  local nominal_ms
  nominal_ms=$(awk -v hz=$refresh_hz 'BEGIN { print 1000 / hz }')
  awk -v r="$rate" 'BEGIN { exit !(r <= 71) }' || fail "$what: main show at $rate presents/s, faster than ~$refresh_hz"
  if [ "${TRILLDAX_SANITIZED:-0}" != 1 ]; then
    awk -v m="$median" -v n="$nominal_ms" 'BEGIN { exit !(m >= 0.9 * n && m <= 1.4 * n) }' ||
      fail "$what: main-show presents $median ms apart as a rule, not one refresh ($nominal_ms ms)"
  fi
}

if [ "$output" = stop-after-fork ]; then
  "$bin/pulse_stop_after_fork" || fail "the PulseAudio output's stop in a forked process"
  exit $((failures > 0))
fi

# music_span (tests/lib/pulse.sh), and a line saying what it found.
recording_span() {
  music_span "$1"
  echo "recording: $(soxi -D "$1") s, music from $ONSET s to $ENDING s"
}

# music_throughout WAV WHAT: music, not silence: every half second from
# ONSET to ENDING holds sound.
music_throughout() {
  local wav=$1 what=$2 start rms
  for start in $(awk -v a="$ONSET" -v b="$ENDING" 'BEGIN { for (t = a; t + 0.5 <= b; t += 0.5) print t }'); do
    rms=$(sox "$wav" -n trim "$start" 0.5 stat 2>&1 | awk '/RMS     amplitude/ { print $3 }')
    awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || fail "$what: near silence at $start s (RMS $rms)"
  done
}

# record WAV: the null sink's monitor into WAV, once the recording stream is
# on the server; sets REC_PID.
record() {
  parecord --latency-msec=10 --device=nullsink.monitor --file-format=wav "$1" &
  REC_PID=$!
  for _ in $(seq 100); do [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && break; sleep 0.05; done
}

# end_recording: stop parecord; false when the server it recorded from is
# gone (the recording ended early: its log says why).
end_recording() {
  sleep 0.3
  if ! kill -INT "$REC_PID" 2>/dev/null || ! kill -0 "$PULSE_PID" 2>/dev/null; then
    echo "FAIL the PulseAudio server ended during the run; the end of its log:"
    tail -n 20 "$PULSE_LOG" 2>/dev/null || true
    return 1
  fi
  wait "$REC_PID" 2>/dev/null || true
  REC_PID=""
}

record "$work/rec.wav"
run_show "$work/with-server.log" "$main_seconds"
check_run "$work/with-server.log" "$output, with a server"
end_recording || exit 1
recording_span "$work/rec.wav"

# The title is silent: not a sample above the noise floor before the music.
title_peak=$(sox "$work/rec.wav" -n trim 0 "$(awk -v o="$ONSET" 'BEGIN { print o - 0.05 }')" stat 2>&1 |
  awk '/Maximum amplitude/ { print $3 }')
awk -v p="$title_peak" 'BEGIN { exit !(p < 0.001) }' || fail "the title is not silent (peak $title_peak)"
# The music starts with the main show: it ends at the key (the stop), and
# lasts as long as the main show, no more (else it began in the title), no
# less (a gap or dropped sound). The start of the recording is not a clock:
# a null sink that has been idle renders ahead up to two seconds, and the
# monitor skips them.
awk -v d="$MUSIC" -v m="$MAIN_SECONDS" 'BEGIN { d -= m; if (d < 0) d = -d; exit !(d <= 0.25) }' ||
  fail "music for $MUSIC s, main show $MAIN_SECONDS s"
awk -v o="$ONSET" 'BEGIN { exit !(o >= 1) }' || fail "only $ONSET s of the title recorded: its silence is not shown"
music_throughout "$work/rec.wav" "with a server"

# The server is killed a second into the main show and another starts in
# its place (as a desktop's sound server is restarted): the show goes on at
# its rate without a word, its music stream is on the new server within a
# second of the server's start (the server's own log, its clock started
# with it), and plays music from then to the show's end. A fresh null sink
# renders two seconds ahead before any stream asks for less, and the
# stream's first two seconds wait behind them, so the recording holds all
# but about two seconds of the show's time on the new server, judged against
# the show's own presents after the server was ready (both CLOCK_MONOTONIC).
monotonic_ns() { /usr/bin/python3 -c 'import time; print(time.monotonic_ns())'; }
(sleep "$(awk -v f=$title_frames -v hz=$refresh_hz -v a=$title_allowance 'BEGIN { print a * f / hz + 1 }')" &&
  pulse_restart --log-level=info --log-time=1 && echo "$PULSE_PID $PULSE_LOG" >"$work/pulse.restarted" &&
  monotonic_ns >"$work/restarted" && record "$work/rec-restarted.wav" &&
  echo "$REC_PID" >"$work/rec-restarted.pid" && wait "$REC_PID") &
restarter=$!
run_show "$work/server-restarted.log" 5
sleep 0.3
kill -INT "$(cat "$work/rec-restarted.pid" 2>/dev/null)" 2>/dev/null || true
wait "$restarter" 2>/dev/null || true
[ ! -s "$work/pulse.restarted" ] || read -r PULSE_PID PULSE_LOG <"$work/pulse.restarted"
# SDL's ALSA driver prints one line of its own when the device fails under
# it, and no hint or handler reaches it.
lost_line=""
[ "$output" = alsa ] && lost_line="ALSA write failed (unrecoverable): Input/output error"
check_run "$work/server-restarted.log" "$output, server restarted during the show" "$lost_line"
if [ -s "$work/restarted" ] && [ -s "$work/rec-restarted.wav" ]; then
  back=$(awk -F'[(|]' '/Created input [0-9]+ ".*" on nullsink/ { gsub(/ /, "", $2); print $2; exit }' "$PULSE_LOG")
  owed=$(awk -v r="$(cat "$work/restarted")" 'END { printf "%.3f", ($1 - r) / 1e9 }' "$work/server-restarted.log")
  recording_span "$work/rec-restarted.wav"
  echo "server restarted: the show's stream on the new server ${back:-never} s after its start; the show ran on for $owed s, music recorded for $MUSIC s"
  [ -n "$back" ] && awk -v b="$back" 'BEGIN { exit !(b <= 1) }' ||
    fail "server restarted: the show's stream not on the new server within a second (${back:-never})"
  awk -v m="$MUSIC" -v o="$owed" 'BEGIN { exit !(o >= 3 && m >= o - 3) }' ||
    fail "server restarted: music for $MUSIC s of the $owed s the show ran on the new server"
  # Music, not silence (the song's rests fall anywhere in this stretch).
  rms=$(sox "$work/rec-restarted.wav" -n trim "$ONSET" "$MUSIC" stat 2>&1 | awk '/RMS     amplitude/ { print $3 }')
  awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || fail "server restarted: near silence (RMS $rms)"
else
  fail "server restarted: no new server, or nothing recorded from it"
fi
pulse_stop

# Without a server: the automatic choice falls through to silence, quietly.
run_show "$work/no-server.log" 2
check_run "$work/no-server.log" "$output, without a server"
[ "$(grep -c 'palette\|image' "$work/no-server.log.out")" -eq 4 ] || fail "without a server: $(cat "$work/no-server.log.out")"

[ "$failures" -eq 0 ]
