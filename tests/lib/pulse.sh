# A private PulseAudio server for the sound tests and the window benchmark:
# a null sink (nullsink, 44100 Hz 16-bit stereo) that plays in real time to
# nowhere, anonymous clients on its own socket, no other module and no
# client of the desktop's. Source this file, then:
#
#   pulse_start [ARGUMENT...]
#                 start the server in a runtime folder of its own, export
#                 XDG_RUNTIME_DIR as that folder (so libpulse and pactl find
#                 this server and no other), wait until it takes clients;
#                 sets PULSE_PID. Further arguments go to pulseaudio (say
#                 --log-level=debug, for a log that names every underrun)
#   pulse_restart [ARGUMENT...]
#                 kill that server (SIGKILL, as a crash) and start another
#                 in the same runtime folder, as a desktop's sound server
#                 comes back, with these arguments; sets PULSE_PID and
#                 PULSE_LOG anew
#   pulse_stop    stop that server by its process id, remove its folder
#   music_span WAV
#                 where the sound starts and ends in a recording of the
#                 sink, in s: sox's silence effect cuts everything before
#                 the first (and, reversed, after the last) 10 ms above
#                 0.5 % of full scale. Sets ONSET, ENDING and MUSIC (their
#                 difference), all 0 when the recording holds no sound; its
#                 scratch files go to $work
#
# PULSE_SERVER and PULSE_SINK are unset. PULSE_LOG names the server's log,
# useful when a test fails.

PULSE_PID=""
PULSE_DIR=""

pulse_start() {
  PULSE_DIR=$(mktemp -d)
  PULSE_LOG=$PULSE_DIR/pulse.log
  export XDG_RUNTIME_DIR="$PULSE_DIR/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset PULSE_SERVER PULSE_SINK
  pulse_launch "$@"
}

pulse_restart() {
  kill -KILL "$PULSE_PID" 2>/dev/null || true
  wait "$PULSE_PID" 2>/dev/null || true
  PULSE_PID=""
  PULSE_LOG=$(mktemp "$PULSE_DIR/pulse-XXXXXX.log")
  pulse_launch "$@"
}

# The server itself, in XDG_RUNTIME_DIR, logging to PULSE_LOG, until it
# takes clients.
pulse_launch() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$PULSE_LOG" "$@" \
    -L "module-null-sink sink_name=nullsink rate=44100 channels=2 format=s16le" \
    -L "module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1 &
  PULSE_PID=$!
  local tries
  for tries in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$PULSE_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "pulse_start: the PulseAudio server did not start:" >&2
  cat "$PULSE_LOG" >&2
  pulse_stop
  return 1
}

pulse_stop() {
  if [ -n "$PULSE_PID" ]; then
    kill "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
    PULSE_PID=""
  fi
  if [ -n "$PULSE_DIR" ]; then
    rm -rf "$PULSE_DIR"
    PULSE_DIR=""
  fi
}

music_span() {
  local wav=$1 length
  length=$(soxi -D "$wav")
  sox "$wav" "$work/from-onset.wav" silence 1 0.01 0.5%
  sox "$wav" "$work/to-end.wav" reverse silence 1 0.01 0.5% reverse
  ONSET=$(awk -v l="$length" -v t="$(soxi -D "$work/from-onset.wav")" 'BEGIN { printf "%.3f", l - t }')
  ENDING=$(soxi -D "$work/to-end.wav")
  awk -v e="$ENDING" 'BEGIN { exit !(e > 0) }' || ONSET=0
  MUSIC=$(awk -v a="$ONSET" -v b="$ENDING" 'BEGIN { printf "%.3f", b - a }')
}
