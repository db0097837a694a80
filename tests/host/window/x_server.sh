#!/usr/bin/env bash
# What the X server does to the window host: it dies, it stops for a while,
# it dies in the middle of a new shared-memory image. The real trilldax under
# a private Xvfb, on each way of drawing.
#
#   x_server.sh CASE   with CASE one of
#     death-host, death-gpu, death-no-shm, death-depth16
#                 the X server is killed during the title: the show ends at
#                 once with status 1 and one line on stderr that says so (the
#                 start-up lines on stdout, no farewell), and no System V
#                 shared-memory segment of the show's stays behind. On the
#                 host's own shared-memory image (TRILLDAX_PICTURE=host), on
#                 SDL's renderer (gpu), and on SDL's window surface, on a
#                 server without shared memory (no-shm) and on a 16-bit one,
#                 where SDL shares memory with the server itself (depth16)
#     stall-host, stall-gpu, stall-no-shm
#                 the X server is stopped (SIGSTOP) for 1.5 s during the main
#                 show, with the music playing into a real PulseAudio server:
#                 pictures may be left out, but the presents keep the show's
#                 refresh (no gap of more than a few refreshes, nearly every
#                 refresh of the stall presented) and the music never runs
#                 dry (no underrun in the server's log); the show goes on
#                 after it and ends the normal way
#     segment-resize, segment-fullscreen
#                 the X server dies between the making of a new segment and
#                 its mark for removal: the window resized on the host's
#                 image, and switched to fullscreen (Alt+Return) on SDL's
#                 surface of a 16-bit server. strace holds the show in every
#                 shmget after the first for 2 s, so the server is killed
#                 while the show holds a segment not yet marked; none stays
#                 behind
#
# Run by ctest from <build>; TRILLDAX_SOURCE_DIR and TRILLDAX_BINARY_DIR come
# from tests/CMakeLists.txt.
set -euo pipefail
case_name=${1:?usage: x_server.sh CASE}
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
source "$source_dir/tests/lib/harness.sh"
tracer=""
show=""  # the last show's process id, for the segments it may have left
on_exit() {
  [ -z "$XVFB_PID" ] || kill -CONT "$XVFB_PID" 2>/dev/null || true
  for p in "$pid" "$tracer"; do
    if [ -n "$p" ]; then kill -KILL "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  # A failed case leaves no segment on the machine either.
  if [ -n "$show" ]; then
    segments_of "$show" | while read -r _ id _; do ipcrm -m "$id" 2>/dev/null || true; done
  fi
}

source "$source_dir/tests/lib/show_case.sh"

# The way of drawing asked for, and the server's screen, by case. Without
# shared memory, or on a 16-bit screen, the host's own scaler draws into
# SDL's window surface.
screen=1280x1024x24
server_args=()
picture=host
case "$case_name" in
  *-gpu) picture=gpu ;;
  *-no-shm) server_args=(-extension MIT-SHM) ;;
  *-depth16 | segment-fullscreen) screen=1280x1024x16 ;;
esac
# SDL's renderer loads GL: see tests/host/window/window.sh on the leak check.
[ "$picture" != gpu ] || [ "${TRILLDAX_SANITIZED:-0}" != 1 ] ||
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
xvfb_start "$screen" "${server_args[@]}"

# The System V segments that process $1 made and that are still there, one
# line each; "open" lists only those not yet marked for removal (the mark is
# the 01000 bit of the mode, which the kernel lists in octal).
segments_of() {
  awk -v p="$1" -v which="${2:-all}" 'NR > 1 && $5 == p {
    dest = int($3 / 1000) % 2 == 1
    if (which == "all" || !dest) print }' /proc/sysvipc/shm
}

# Starts trilldax (with the command prefix in "$@", if any) in the folder of
# zozoro.mod, its presents logged to $work/presents. Sets pid and window.
start_show() {
  cd "$bin_dir"
  TRILLDAX_PICTURE=$picture TRILLDAX_PRESENT_LOG=$work/presents "$@" ./trilldax >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  cd - >/dev/null
  if [ $# -gt 0 ]; then
    # The show is the tracer's child.
    tracer=$pid
    pid=""
    for _ in $(seq 100); do pid=$(pgrep -P "$tracer" -x trilldax || true); [ -n "$pid" ] && break; sleep 0.05; done
    [ -n "$pid" ] || fail "the show did not start under $1"
  fi
  show=$pid
  window=$(timeout 20 xdotool search --sync --pid "$pid" | head -n 1) || fail "no window appeared"
  [ -n "$window" ] || fail "no window appeared"
}

# Kills the X server and checks the end: within a second (or $1 s), no
# segment left, status 1, one line on stderr about the X server (beside the
# line TRILLDAX_PICTURE asks for), the start-up lines and no farewell.
kill_server_and_expect_end() {
  local limit=${1:-1} waited=0 status=0 waiter=${tracer:-$pid}
  { kill -KILL "$XVFB_PID"; wait "$XVFB_PID"; } 2>/dev/null || true
  XVFB_PID=""
  while kill -0 "$waiter" 2>/dev/null; do
    waited=$((waited + 1))
    [ $waited -le $((limit * 50)) ] || fail "the show still runs $limit s after the X server died"
    sleep 0.02
  done
  wait "$waiter" || status=$?
  [ -n "$tracer" ] && tracer=""
  local left
  show=$pid
  pid=""
  left=$(segments_of "$show")
  [ -z "$left" ] || fail "shared-memory segments left behind: $left"
  [ "$status" -eq 1 ] || fail "exit status $status after the X server died, expected 1"
  grep -v '^trilldax: picture by ' "$work/stderr" >"$work/lines" || true
  [ "$(wc -l <"$work/lines")" -eq 1 ] || fail "expected one line on stderr about the X server"
  grep -q '^trilldax: .*X server' "$work/lines" || fail "the stderr line does not say what happened"
  [ "$(grep -c '^h_to_' "$work/stdout")" -eq 4 ] || fail "the start-up lines are missing"
  ! grep -q 'Oi, oi, oi' "$work/stdout" || fail "a farewell line after the X server died"
}


case "$case_name" in
  death-*)
    start_show
    sleep 2
    kill -0 "$pid" 2>/dev/null || fail "the show ended before the X server died"
    kill_server_and_expect_end
    ;;
  stall-*)
    pulse_start --log-level=debug || fail "the PulseAudio server did not start"
    start_show
    # Well into the main show (the title is 401 frames, 5.7 s).
    sleep 8
    stopped=$(monotonic_ns)
    kill -STOP "$XVFB_PID"
    sleep 1.5
    kill -CONT "$XVFB_PID"
    resumed=$(monotonic_ns)
    sleep 1.5
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "exit status $status after the stall, expected 0"
    tail -n 1 "$work/stdout" | grep -q 'Oi, oi, oi' || fail "no farewell line after the stall"
    grep -q 'Created input .*"Trilldax music"' "$PULSE_LOG" || fail "the show's music never reached the server"
    [ "$(wc -l <"$work/presents")" -gt 500 ] || fail "the main show had not begun at the stall"
    # The presents from the stall's start to its end: their largest
    # interval (the presents around it included), and how many of the
    # stall's refreshes were presented.
    read -r gap presented expected < <(awk -v from="$stopped" -v to="$resumed" '
      $1 >= from - 1e8 && $1 <= to + 1e8 { if (prev) { d = $1 - prev; if (d > gap) gap = d } prev = $1 }
      $1 >= from && $1 <= to { n++ }
      END { printf "%.0f %d %d\n", gap / 1e6, n, (to - from) * 125875 / 1796 / 1e9 }' "$work/presents")
    [ "$gap" -le 100 ] || fail "the presents stopped for $gap ms while the X server was stopped"
    [ $((presented * 10)) -ge $((expected * 8)) ] ||
      fail "$presented presents during the stall, expected about $expected"
    underruns=$(grep -c -E "Implicit underrun of|Underrun on " "$PULSE_LOG" || true)
    [ "$underruns" -eq 0 ] || fail "the music ran dry $underruns times: $(grep -E 'nderrun' "$PULSE_LOG" | head -n 3)"
    echo "stall: largest interval between presents $gap ms, $presented of $expected refreshes presented, no underrun"
    ;;
  segment-resize | segment-fullscreen)
    start_show strace -f -o /dev/null --seccomp-bpf -e trace=shmget -e inject=shmget:delay_exit=2000000:when=2+
    sleep 2
    [ -n "$(segments_of "$pid")" ] || fail "the show holds no shared-memory segment: the case tests nothing"
    if [ "$case_name" = segment-resize ]; then
      xdotool windowsize "$window" 1000 750
    else
      xdotool key --window "$window" alt+Return
    fi
    # The new segment is made, and the show is held before it marks it.
    for _ in $(seq 100); do [ -n "$(segments_of "$pid" open)" ] && break; sleep 0.02; done
    [ -n "$(segments_of "$pid" open)" ] || fail "the show made no new segment for the new size"
    # A second for the end, after the rest of strace's hold.
    kill_server_and_expect_end 3
    ;;
  *)
    fail "unknown case"
    ;;
esac
