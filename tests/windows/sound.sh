#!/usr/bin/env bash
# trilldax.exe's music through a real PulseAudio server under Wine: the test
# starts its own server (tests/lib/pulse.sh: a null sink, a private runtime
# folder), runs the show in a window on a private Xvfb for the title and 4 s
# of the main show, ends it with a key and records the sink's monitor. The
# show plays through SDL's audio, as on Linux; Wine hands it on to the
# server. Then sox says:
#   - the title was silent;
#   - the music lasts as long as the main show (its present log), within
#     0.25 s, and is music throughout, not silence;
#   - the show said nothing but its own lines.
# Then the same show without a server: silent, not a word about sound,
# normal end.
set -euo pipefail
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
source "$source_dir/tests/lib/harness.sh"
source "$source_dir/tests/windows/wine.sh"

title_frames=401
rec_pid=""
on_exit() {
  for p in "$pid" "$rec_pid"; do
    [ -z "$p" ] || { kill -KILL "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; }
  done
}
keep_going=1

# run_show LOG MAIN_SECONDS: the show from its folder for the title and
# MAIN_SECONDS of the main show, ended by a key; checks a normal end with the
# show's own lines only and sets MAIN (first to last main-show present, s).
run_show() {
  local log=$1 seconds=$2 status=0
  (cd "$work/show" && exec env TRILLDAX_PICTURE=host TRILLDAX_PRESENT_LOG="$log" "${WINE_RUN[@]}" trilldax.exe) \
    >"$log.out" 2>"$log.err" &
  pid=$!
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Trilldax$' | head -n 1) || true
  [ -n "$window" ] || { fail "$log: no window appeared"; return; }
  sleep "$(awk -v f=$title_frames -v s="$seconds" 'BEGIN { print f * 1796 / 125875 + s }')"
  xdotool key --window "$window" space 2>/dev/null || true
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "$log: status $status"
  [ ! -s "$log.err" ] || fail "$log: stderr: $(cat "$log.err")"
  [ "$(tail -n 1 "$log.out")" = "$(tail -n 1 "$source_dir/tests/lib/show_console.txt")" ] || fail "$log: no farewell line"
  grep -q MikMod "$log.out" && fail "$log: a line of the music library's: $(grep MikMod "$log.out")"
  MAIN=$(awk -v f=$title_frames 'NR == f + 1 { m = $1 } { l = $1 } END { printf "%.3f", (l - m) / 1e9 }' "$log")
}

xvfb_start
pulse_start || { echo "FAIL the PulseAudio server did not start"; exit 1; }
wine_start
mkdir "$work/show"
cp "$bin_dir/trilldax.exe" "$bin_dir/zozoro.mod" "$work/show/"

parecord --latency-msec=10 --device=nullsink.monitor --file-format=wav "$work/rec.wav" &
rec_pid=$!
for _ in $(seq 100); do [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && break; sleep 0.05; done
run_show "$work/with-server" 4
sleep 0.3
kill -INT "$rec_pid" 2>/dev/null || true
wait "$rec_pid" 2>/dev/null || true
rec_pid=""
music_span "$work/rec.wav"
echo "with a server: main show $MAIN s; recording $(soxi -D "$work/rec.wav") s, music from $ONSET s to $ENDING s"
title_peak=$(sox "$work/rec.wav" -n trim 0 "$(awk -v o="$ONSET" 'BEGIN { print (o > 0.05 ? o - 0.05 : 0) }')" stat 2>&1 |
  awk '/Maximum amplitude/ { print $3 }')
awk -v p="${title_peak:-1}" 'BEGIN { exit !(p < 0.001) }' || fail "the title is not silent (peak $title_peak)"
awk -v o="$ONSET" 'BEGIN { exit !(o >= 1) }' || fail "only $ONSET s of the title recorded: its silence is not shown"
awk -v d="$MUSIC" -v m="$MAIN" 'BEGIN { d -= m; if (d < 0) d = -d; exit !(d <= 0.25) }' ||
  fail "music for $MUSIC s, main show $MAIN s"
for start in $(awk -v a="$ONSET" -v b="$ENDING" 'BEGIN { for (t = a; t + 0.5 <= b; t += 0.5) print t }'); do
  rms=$(sox "$work/rec.wav" -n trim "$start" 0.5 stat 2>&1 | awk '/RMS     amplitude/ { print $3 }')
  awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || fail "near silence at $start s (RMS $rms)"
done
pulse_stop

# Without a server the show falls through to its silent output, quietly.
run_show "$work/no-server" 1
echo "without a server: main show $MAIN s"

[ "$failures" -eq 0 ] && echo "ok: the music reached the sink"
[ "$failures" -eq 0 ]
