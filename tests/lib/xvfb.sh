# A private X server for the window tests. Source this file, then:
#
#   xvfb_start [WIDTHxHEIGHTxDEPTH [ARGUMENT...]]
#                                     start Xvfb on a display it picks itself
#                                     (with the further server arguments, if
#                                     any), wait until it accepts clients,
#                                     export DISPLAY, set XVFB_PID
#   xvfb_stop                         stop that server by its process id
#
# The server chooses a free display and writes its number to the -displayfd
# descriptor once it is ready, so tests can run in parallel and never guess a
# display number. WAYLAND_DISPLAY is cleared so SDL goes to this server.
# The script tests source it through tests/lib/harness.sh, whose clean-up
# at exit stops the server.
#
# XVFB_LOG names the server's log, useful when a test fails.

XVFB_PID=""
XVFB_DIR=""

xvfb_start() {
  local screen=${1:-1280x1024x24}
  [ $# -eq 0 ] || shift
  XVFB_DIR=$(mktemp -d)
  XVFB_LOG=$XVFB_DIR/xvfb.log
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$XVFB_DIR/display" >"$XVFB_LOG" 2>&1 &
  XVFB_PID=$!
  local tries=0 number=""
  # The number is written with a newline once the server accepts clients.
  while :; do
    if [ -s "$XVFB_DIR/display" ] && [ "$(tail -c 1 "$XVFB_DIR/display" | od -An -c | tr -d ' ')" = '\n' ]; then
      number=$(tr -d '\n' <"$XVFB_DIR/display")
      break
    fi
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then
      echo "xvfb_start: Xvfb ended before it was ready:" >&2
      cat "$XVFB_LOG" >&2
      XVFB_PID=""
      return 1
    fi
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
      echo "xvfb_start: Xvfb not ready after 10 s" >&2
      xvfb_stop
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

xvfb_stop() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
  if [ -n "$XVFB_DIR" ]; then
    rm -rf "$XVFB_DIR"
    XVFB_DIR=""
  fi
}
