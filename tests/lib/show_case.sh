# What the script tests of the real window share. Source it after
# tests/lib/harness.sh, with
#
#   case_name   the case being run, named in every failure
#   work        the scratch folder, holding the show's stdout and stderr
#
# show_output      the show's stdout and stderr, which the harness's fail
#                  shows after the failure line
# await_end LIMIT  waits at most LIMIT s for the show ($pid) to end, and
#                  fails past it; sets END_STATUS to its status and pid to ""
# end_by_key LIMIT waits at most 30 s for the show's window, fails where none
#                  appears, presses a key in it, then await_end LIMIT
# monotonic_ns     CLOCK_MONOTONIC now, in ns: the clock of the present log
#                  (bash's realtime clock less the offset between the two,
#                  read once)

show_output() {
  for f in stdout stderr; do
    [ -f "$work/$f" ] && { echo "--- trilldax $f:"; cat "$work/$f"; }
  done
  return 0
}

await_end() {
  local limit=$1 waited=0
  END_STATUS=0
  while kill -0 "$pid" 2>/dev/null; do
    waited=$((waited + 1))
    [ $waited -le $((limit * 10)) ] || fail "the show did not end within $limit s"
    sleep 0.1
  done
  wait "$pid" || END_STATUS=$?
  pid=""
}

end_by_key() {
  local window
  window=$(timeout 30 xdotool search --sync --pid "$pid" | head -n 1) || true
  [ -n "$window" ] || fail "no window appeared"
  # xdotool's own status is not the show's: it fails when the show ends
  # before the key is released.
  xdotool key --window "$window" space 2>/dev/null || true
  await_end "$1"
}

clock_offset=""
monotonic_ns() {
  [ -n "$clock_offset" ] || clock_offset=$(python3 -c 'import time; print(time.time_ns() - time.monotonic_ns())')
  echo $(( ${EPOCHREALTIME/./} * 1000 - clock_offset ))
}
