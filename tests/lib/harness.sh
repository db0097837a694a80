# What every script test shares: a scratch folder, the clean-up at exit and
# the failure line. Source it near the top (after any re-exec of the script,
# such as into a mount namespace of its own); it sources tests/lib/xvfb.sh and
# tests/lib/pulse.sh, whose servers start only when asked, and sets
#
#   work      a new empty folder, removed at exit (kept, and named, where
#             KEEP_WORK is set)
#   pid       "": set it to the show's process id while one runs, back to ""
#             once it is reaped; at exit a show still running is killed
#   failures  0: the failures counted so far
#
# and installs the EXIT trap, clean_up, which in this order kills the show
# still running, runs the script's own on_exit where it defines one (its
# other processes, its mounts), stops the Wine server, the PulseAudio server
# and the Xvfb started (tests/windows/wine.sh, pulse.sh, xvfb.sh) and removes
# the scratch folder. clean_up may be called before the end too.
#
# fail MESSAGE...  the failure line, "FAIL (CASE): MESSAGE" with the case
#                  where case_name is set, else "FAIL: MESSAGE", on stderr;
#                  then the script's show_output, where it defines one (the
#                  output of the program that failed); then exit 1. Where the
#                  script set keep_going=1, the failure is counted in failures
#                  instead and the script goes on: it ends with
#                  [ "$failures" -eq 0 ].
harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$harness_dir/xvfb.sh"
source "$harness_dir/pulse.sh"

work=$(mktemp -d)
pid=""
failures=0

clean_up() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; fi
  if declare -F on_exit >/dev/null; then on_exit; fi
  if declare -F wine_stop >/dev/null; then wine_stop; fi
  pulse_stop
  xvfb_stop
  if [ -n "$work" ] && [ -d "$work" ]; then
    if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work" >&2; else rm -rf --one-file-system "$work"; fi
  fi
}
trap clean_up EXIT

fail() {
  echo "FAIL${case_name:+ ($case_name)}: $*" >&2
  if [ "${keep_going:-0}" = 1 ]; then
    failures=$((failures + 1))
    return 0
  fi
  if declare -F show_output >/dev/null; then show_output >&2; fi
  exit 1
}
