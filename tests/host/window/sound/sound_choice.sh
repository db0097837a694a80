#!/usr/bin/env bash
# The choice of a sound output against a real PulseAudio server that is
# there but cannot play: the show always starts, within the choice's time,
# and says in one line why it is silent.
#
#   sound_choice.sh CASE   with CASE one of
#     stalled   the server stopped (SIGSTOP) before the show starts: it
#               answers nothing, neither to the show's PulseAudio output nor
#               to SDL's audio through ALSA's pulse plugin; the window is
#               shown within 3 s of the start, one line on stderr names both,
#               and a key ends the show the normal way
#     no-sink   the server runs but its only sink is unloaded: the same, the
#               line naming the server's missing sink
#     stop      SIGTERM while the show waits for the stopped server: it ends
#               at once, the normal way (the start-up lines, the farewell,
#               status 0), and no window is ever shown
#
# Run by ctest from <build>; TRILLDAX_SOURCE_DIR and TRILLDAX_BINARY_DIR come
# from tests/CMakeLists.txt.
set -euo pipefail
case_name=${1:?usage: sound_choice.sh CASE}
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
source "$source_dir/tests/lib/harness.sh"
# The stopped server goes on, so that its stop at exit ends it.
on_exit() { [ -z "$PULSE_PID" ] || kill -CONT "$PULSE_PID" 2>/dev/null || true; }
source "$source_dir/tests/lib/show_case.sh"

pulse_start || fail "the PulseAudio server did not start"
xvfb_start
case "$case_name" in
  stalled | stop) kill -STOP "$PULSE_PID" ;;
  no-sink)
    pactl unload-module module-null-sink
    [ -z "$(pactl list short sinks)" ] || fail "the server still has a sink"
    ;;
  *) fail "unknown case" ;;
esac

started=$(monotonic_ns)
(cd "$bin_dir" && TRILLDAX_PRESENT_LOG=$work/presents exec ./trilldax) >"$work/stdout" 2>"$work/stderr" &
pid=$!

# The console lines of a normal run.
expect_console() {
  sed -E 's/0x[0-9a-f]+/ADDRESS/' "$work/stdout" >"$work/console"
  diff "$source_dir/tests/lib/show_console.txt" "$work/console" >&2 || fail "console lines not as expected"
}

if [ "$case_name" = stop ]; then
  sleep 0.5
  kill -TERM "$pid"
  await_end 5
  [ "$END_STATUS" -eq 0 ] || fail "exit status $END_STATUS, expected 0"
  expect_console
  [ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
  [ ! -s "$work/presents" ] || fail "a picture was shown after the close request"
  exit 0
fi

# The window, as soon as it is there; the show may end instead.
window=""
for _ in $(seq 200); do
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the show ended without a window"
  sleep 0.1
done
[ -n "$window" ] || fail "no window within 20 s"
xdotool key --window "$window" space 2>/dev/null || true
await_end 30
[ "$END_STATUS" -eq 0 ] || fail "exit status $END_STATUS, expected 0"
expect_console
# Its first picture: the present log's times are on the same clock.
first=$(head -n 1 "$work/presents" | awk '{ print $1 }')
[ -n "$first" ] || fail "no present logged"
shown=$(awk -v a="$started" -v b="$first" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
echo "$case_name: the window's first picture $shown s after the start"
awk -v s="$shown" 'BEGIN { exit !(s <= 3) }' || fail "the window's first picture $shown s after the start, not within 3 s"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected one line on stderr"
line=$(cat "$work/stderr")
case "$case_name" in
  stalled) why="the PulseAudio server did not answer within 1.5 s; SDL's audio did not answer within " ;;
  no-sink) why="the PulseAudio server has no sink to play into" ;;
esac
[[ "$line" == "trilldax: no sound, the show goes on silently: $why"* ]] || fail "the line on stderr: $line"
