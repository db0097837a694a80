# What the script tests of the real window share. Source it after setting
#
#   case_name   the case being run, named in every failure
#   work        the scratch folder, holding the show's stdout and stderr
#
# fail MESSAGE...  says which case failed and why, shows the show's output,
#                  and exits 1
# monotonic_ns     CLOCK_MONOTONIC now, in ns: the clock of the present log
#                  (bash's realtime clock less the offset between the two,
#                  read once)

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in stdout stderr; do
    [ -f "$work/$f" ] && { echo "--- trilldax $f:" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

clock_offset=""
monotonic_ns() {
  [ -n "$clock_offset" ] || clock_offset=$(python3 -c 'import time; print(time.time_ns() - time.monotonic_ns())')
  echo $(( ${EPOCHREALTIME/./} * 1000 - clock_offset ))
}
