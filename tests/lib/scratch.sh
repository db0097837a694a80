# A scratch folder and one show process for a script test of the real
# binaries. Source this file after tests/lib/xvfb.sh; it sets
#
#   work   a new empty folder, removed at exit
#   pid    "": set it to the show's process id while one runs, back to ""
#          once it is reaped; at exit a show still running is killed
#
# and installs the EXIT trap, which also stops the private Xvfb if one was
# started.
work=$(mktemp -d)
pid=""
scratch_cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$work"
}
trap scratch_cleanup EXIT
