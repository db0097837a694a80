#!/usr/bin/env bash
# The real trilldax in a real window under a private Xvfb.
#
#   window.sh CASE   with CASE one of
#     key         the window appears at 960 x 720 and shows the title exactly
#                 as trilldax-capture records it; resized
#                 to 1200 x 600 the main show is letterboxed 4:3 with black
#                 bars; a key press ends the show: the console lines in
#                 order, the farewell last, nothing on stderr, status 0
#     depth16     on a 16-bit display (the host draws through a 32-bit stand-in
#                 that SDL converts) the title shows too
#     modifiers   Shift, Ctrl, Alt, AltGr, Super and the lock keys alone do not
#                 end the show, into the main show; a key then does
#     close       the close button (WM_DELETE_WINDOW) ends it the normal way
#     sigterm     so does SIGTERM
#     sigint      so does SIGINT, with SIGINT ignored as a program started
#                 with & from a script inherits it
#     no-display  no X11 or Wayland display: one line on stderr, nothing on
#                 stdout, a non-zero status, and no window was needed
#
# Run by ctest from <build>; TRILLDAX_SOURCE_DIR and TRILLDAX_BINARY_DIR come
# from tests/CMakeLists.txt.
set -euo pipefail
case_name=${1:?usage: window.sh CASE}
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
convert=/usr/bin/convert
source "$source_dir/tests/lib/xvfb.sh"

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in stdout stderr; do
    [ -f "$work/$f" ] && { echo "--- trilldax $f:" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

# Starts trilldax in the folder of zozoro.mod; $1 = "ignore-sigint" starts it
# with SIGINT ignored. Sets pid and window.
start_show() {
  cd "$bin_dir"
  if [ "${1:-}" = ignore-sigint ]; then
    (trap '' INT; exec ./trilldax) >"$work/stdout" 2>"$work/stderr" &
  else
    ./trilldax >"$work/stdout" 2>"$work/stderr" &
  fi
  pid=$!
  cd - >/dev/null
  window=$(timeout 20 xdotool search --sync --pid "$pid" | head -n 1) || fail "no window appeared"
  [ -n "$window" ] || fail "no window appeared"
}

# Waits (at most $1 s) for the show to end and checks a normal end: status 0,
# the four start-up lines, then the farewell line last, nothing on stderr.
expect_normal_end() {
  local limit=${1:-30} status=0
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    waited=$((waited + 1))
    [ $waited -le $((limit * 10)) ] || fail "the show did not end within $limit s"
    sleep 0.1
  done
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  [ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
  sed -E 's/0x[0-9a-f]+/ADDRESS/' "$work/stdout" >"$work/console"
  diff "$source_dir/tests/lib/show_console.txt" "$work/console" >&2 || fail "console lines not as expected"
}

still_running() { kill -0 "$pid" 2>/dev/null; }

# The size of a screenshot of the window, "W H".
shot_size() { "$convert" "$1" -format '%w %h' info:; }
# The brightest channel value in a region WxH+X+Y of a screenshot (0 = black).
region_max() { "$convert" "$1" -crop "$2" +repage -format '%[fx:int(maxima*255)]' info:; }
# The box around everything not black in a screenshot, "W H X Y".
lit_box() { "$convert" "$1" -format '%@\n' info: 2>/dev/null | tr 'x+' '  '; }

if [ "$case_name" = no-display ]; then
  status=0
  (cd "$bin_dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 ./trilldax) \
    >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" -ne 0 ] || fail "status 0 without a display"
  [ "$status" -ne 124 ] || fail "trilldax kept running without a display"
  [ ! -s "$work/stdout" ] || fail "output on stdout without a display"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected one line on stderr"
  grep -q '^trilldax: .*display' "$work/stderr" || fail "the stderr line does not say what failed"
  exit 0
fi

if [ "$case_name" = depth16 ]; then xvfb_start 1280x1024x16; else xvfb_start 1280x1024x24; fi

case "$case_name" in
  key)
    # Title frames 150 to 249 are all one picture (the logo's palette faded
    # in, nothing moving), so while they are up the window must show exactly
    # the capture tool's frame 200. Sampled at the centre of each of its
    # 320 x 200 source pixels (3 x 3.6 window pixels, wholly inside one source
    # pixel there), a screenshot is that frame to the pixel: the geometry, the
    # palette and the widening of its six bits. A few tries across those 1.4 s
    # keep a slow machine from missing them.
    mkdir "$work/frames"
    (cd "$bin_dir" && ./trilldax-capture --frames 401 --from 200 --png "$work/frames" >/dev/null) ||
      fail "trilldax-capture could not record the title"
    start_show
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    sleep 2.3
    differing=unknown
    for try in 1 2 3 4; do
      import -window "$window" "$work/title.png"
      [ "$(shot_size "$work/title.png")" = "960 720" ] || fail "window not 960 x 720 at first"
      "$convert" "$work/title.png" -filter point -resize '320x200!' "$work/title-320.png"
      differing=$(compare -metric AE "$work/title-320.png" "$work/frames/frame-000200.png" null: 2>&1 || true)
      [ "$differing" = 0 ] && break
      sleep 0.25
    done
    [ "$(region_max "$work/title.png" 960x720+0+0)" -gt 0 ] || fail "the title picture is all black"
    [ "$differing" = 0 ] || fail "the window's title differs from frame 200 in $differing of 64000 pixels"
    # A wide window, into the main show: the 4:3 picture is 800 x 600 in the
    # middle, black bars of 200 columns on either side, and the stars reach
    # across the whole picture but not beyond it.
    xdotool windowsize "$window" 1200 600
    sleep 5
    import -window "$window" "$work/wide.png"
    [ "$(shot_size "$work/wide.png")" = "1200 600" ] || fail "window not resized to 1200 x 600"
    [ "$(region_max "$work/wide.png" 200x600+0+0)" -eq 0 ] || fail "left bar not black"
    [ "$(region_max "$work/wide.png" 200x600+1000+0)" -eq 0 ] || fail "right bar not black"
    read -r lit_w lit_h lit_x lit_y < <(lit_box "$work/wide.png")
    [ "$lit_x" -ge 200 ] && [ $((lit_x + lit_w)) -le 1000 ] || fail "picture outside its 800 columns"
    [ "$lit_w" -ge 700 ] && [ "$lit_h" -ge 500 ] || fail "main show does not fill the 800 x 600 picture"
    still_running || fail "the show ended before a key"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  depth16)
    start_show
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    sleep 2.4
    import -window "$window" "$work/title.png"
    [ "$(shot_size "$work/title.png")" = "960 720" ] || fail "window not 960 x 720"
    [ "$(region_max "$work/title.png" 960x720+0+0)" -gt 0 ] || fail "the title picture is all black"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  modifiers)
    start_show
    for key in Shift_L Shift_R Control_L Control_R Alt_L Alt_R ISO_Level3_Shift Super_L Caps_Lock Num_Lock \
        Scroll_Lock; do
      xdotool key --window "$window" "$key" 2>/dev/null || true
    done
    # Past the 401 title frames (5.7 s), well into the main show, where a
    # waiting keystroke would have ended it.
    sleep 8
    still_running || fail "a modifier or lock key alone ended the show"
    xdotool key --window "$window" Shift_L+a 2>/dev/null || true
    expect_normal_end
    ;;
  close)
    start_show
    "$bin_dir/wm_delete" "$window" || fail "could not send WM_DELETE_WINDOW"
    expect_normal_end
    ;;
  sigterm)
    start_show
    kill -TERM "$pid"
    expect_normal_end
    ;;
  sigint)
    # The set-up under test: a program started this way inherits SIGINT ignored.
    ignored=$( (trap '' INT; exec awk '/^SigIgn:/ { print $2 }' /proc/self/status) )
    [ $(( 0x$ignored & 2 )) -ne 0 ] || fail "SIGINT not ignored in the child: the case tests nothing"
    start_show ignore-sigint
    kill -INT "$pid"
    expect_normal_end
    ;;
  *)
    fail "unknown case"
    ;;
esac
