#!/usr/bin/env bash
# The real trilldax in a real window under a private Xvfb.
#
#   window.sh CASE   with CASE one of
#     key         the window appears at 960 x 720 and shows the title exactly
#                 as trilldax-capture records it; resized
#                 to 1200 x 600 the main show is letterboxed 4:3 with black
#                 bars; a key press ends the show: the console lines in
#                 order, the farewell last, nothing on stderr, status 0
#     depth16     on a 16-bit display (the host draws into SDL's window
#                 surface through a 32-bit stand-in that SDL converts, and
#                 says so when asked) the title is the capture's too, within
#                 the 5-6-5 bits of such a display
#     depth30     on a 30-bit display, which neither of the host's own ways
#                 can draw on (its channels are not whole bytes, and SDL gives
#                 such a window no surface), SDL's renderer draws, on the
#                 processor: the title is the capture's, and asked with
#                 TRILLDAX_PICTURE the host says why
#     no-shm      an X server without shared memory (a remote one, say): the
#                 host draws into SDL's window surface, says so when asked, and
#                 the title is the capture's
#     modifiers   Shift, Ctrl, Alt, AltGr, Super and the lock keys alone do not
#                 end the show, into the main show; a key then does
#     fullscreen  Alt+Return makes the window cover the screen (there is no
#                 window manager: the host does it itself) with the title
#                 letterboxed exactly; F11 brings the window back where it
#                 was; neither ends the show, into the main show
#     wm-alt-return
#                 under a window manager (openbox), with the pointer where
#                 each switch moves the window under it or away, 60 quick
#                 Alt+Return (the GPU's picture, as the slowest to take
#                 events) do not end the show: each one's Alt is the X
#                 server's, not SDL's own state, which the focus and the
#                 pointer's crossings reset from the keys as they are by then
#     fullscreen-option
#                 started as trilldax --fullscreen --window 800x600: the
#                 screen is covered, and Alt+Return gives the 800 x 600 window
#     other-keys  Return, Ctrl+Return and F12 pressed during the title each
#                 end the show, but only after all 401 title frames
#     close       the close button (WM_DELETE_WINDOW) ends it the normal way
#     sigterm     so does SIGTERM
#     sigint      so does SIGINT, with SIGINT ignored as a program started
#                 with & from a script inherits it
#     sigpipe     with stdout read by a reader that ends after the first
#                 line (trilldax | head -1), the show still ends the normal
#                 way at a key: status 0, the present log written
#     other-screen
#                 with DISPLAY naming the X server's second screen (:N.1),
#                 the window opens there, centred, and fullscreen covers that
#                 screen
#     title-close, title-sigterm
#                 the close button or SIGTERM during the title ends the show
#                 the normal way at the end of the frame in which it came: at
#                 most one present after it
#     image-refused
#                 the host's own image cannot be made anew for a new size
#                 (every shmget after the first fails, by strace): SDL's window
#                 surface takes over, and the resized window is letterboxed
#                 with black bars and shows the show; a key ends it
#     lock-order  on a server without shared memory (SDL's window surface,
#                 drawn by a presenter thread), under valgrind's helgrind,
#                 which watches every lock and every shared access: no lock is
#                 ever taken before another in one place and after it in
#                 another, and no data is shared unguarded; the show ends the
#                 normal way (not in the sanitizer build: valgrind runs no
#                 AddressSanitizer program)
#     picture-choice
#                 under Xvfb (GL on llvmpipe) the host takes its own path, into
#                 its own shared-memory image, and, asked with
#                 TRILLDAX_PICTURE, says so and why
#     gpu-forced  TRILLDAX_PICTURE=gpu takes SDL's renderer even so: the title
#                 is the capture's at every source pixel's centre, crisp
#                 through the nearest and the smooth step
#     no-window   the window cannot be made (SDL asked for a visual the X
#                 server does not have): one line on
#                 stderr, the start-up lines but no farewell, status 1
#     wayland     under a real compositor (weston with its X11 backend on the
#                 private Xvfb): the window appears on the Wayland display,
#                 and SIGTERM ends the show the normal way; with SDL's
#                 framebuffer acceleration off (SDL then has no surface to
#                 give on Wayland) one line on stderr and status 1, never an
#                 unseen window that runs on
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
source "$source_dir/tests/lib/harness.sh"
traced=""  # the show, where pid is strace's
weston_pid=""
wm_pid=""
on_exit() {
  [ -z "$traced" ] || kill -KILL "$traced" 2>/dev/null || true
  if [ -n "$weston_pid" ]; then kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; fi
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
}

source "$source_dir/tests/lib/show_case.sh"

# Starts trilldax (or the command in show_command) in the folder of
# zozoro.mod, with its presents logged to $work/presents; $1 = "ignore-sigint"
# starts it with SIGINT ignored. Sets pid and window.
show_command=(./trilldax)
start_show() {
  cd "$bin_dir"
  if [ "${1:-}" = ignore-sigint ]; then
    (trap '' INT; TRILLDAX_PRESENT_LOG=$work/presents exec "${show_command[@]}") >"$work/stdout" 2>"$work/stderr" &
  else
    TRILLDAX_PRESENT_LOG=$work/presents "${show_command[@]}" >"$work/stdout" 2>"$work/stderr" &
  fi
  pid=$!
  cd - >/dev/null
  window=$(timeout 20 xdotool search --sync --pid "$pid" | head -n 1) || fail "no window appeared"
  [ -n "$window" ] || fail "no window appeared"
}

# Waits (at most $1 s) for the show to end and checks a normal end: status 0,
# the four start-up lines, then the farewell line last, nothing on stderr.
expect_normal_end() {
  await_end "${1:-30}"
  [ "$END_STATUS" -eq 0 ] || fail "exit status $END_STATUS, expected 0"
  # The one line TRILLDAX_PICTURE asks for is the only one allowed.
  ! grep -qv '^trilldax: picture by ' "$work/stderr" || fail "unexpected output on stderr"
  sed -E 's/0x[0-9a-f]+/ADDRESS/' "$work/stdout" >"$work/console"
  diff "$source_dir/tests/lib/show_console.txt" "$work/console" >&2 || fail "console lines not as expected"
}

still_running() { kill -0 "$pid" 2>/dev/null; }

# For a case that loads GL in the sanitizer build: Mesa's driver (llvmpipe)
# keeps state made once per process and is unloaded before LeakSanitizer
# looks, which leaves a leak of an unknown module that no suppression can
# name (only a full unwind of every allocation, far too slow with GL, would).
# AddressSanitizer still checks every access; the leak check is off.
gl_in_sanitizer() {
  [ "${TRILLDAX_SANITIZED:-0}" != 1 ] || export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# start_on_surface: the show, for a case that must take SDL's window surface.
# In the checked build the host is asked to say which path it took (which
# tries GL first); the sanitizer build goes straight to the host's path, so
# that the leak check stays on for the window surface.
start_on_surface() {
  if [ "${TRILLDAX_SANITIZED:-0}" = 1 ]; then
    TRILLDAX_PICTURE=host start_show
  else
    TRILLDAX_PICTURE=auto start_show
  fi
}
# expect_surface WHY: the host said it took SDL's window surface (checked
# build only: see start_on_surface).
expect_surface() {
  [ "${TRILLDAX_SANITIZED:-0}" = 1 ] ||
    grep -q "^trilldax: picture by the host.s scaler into SDL.s window surface (" "$work/stderr" ||
    fail "$1 did not take SDL's window surface: $(cat "$work/stderr")"
}

# The window's place and size, "WxH+X+Y"; wait_geometry waits (at most 5 s)
# until it is $1.
geometry() {
  xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h "+" x "+" y }'
}
wait_geometry() {
  local tries=0
  until [ "$(geometry)" = "$1" ]; do
    tries=$((tries + 1))
    [ $tries -le 50 ] || fail "window at $(geometry), expected $1"
    sleep 0.1
  done
}

# How many presents of the log began after monotonic time $1.
presents_after() { awk -v t="$1" '$1 > t { n++ } END { print n + 0 }' "$work/presents"; }

# Title frames 150 to 249 are all one picture (the logo's palette faded in,
# nothing moving), so while they are up the window must show exactly the
# capture tool's frame 200. Sampled at the centre of each of its 320 x 200
# source pixels (at least 3 x 3.6 window pixels, wholly inside one source
# pixel there), a screenshot is that frame to the pixel: the geometry, the
# palette and the widening of its six bits. Screenshots are taken until one
# matches, for at most 8 s, so a busy machine (or the sanitizer build, or GL
# on llvmpipe) that runs the title late cannot miss those 1.4 s.
#   expect_title SHOT_OF PICTURE [FUZZ]   PICTURE = the picture's WxH+X+Y in a
#   screenshot of SHOT_OF (a window id, or root); FUZZ allows a colour
#   distance (ImageMagick's -fuzz), for a display of fewer bits.
# capture_title records the capture's frame, before the show is started.
capture_title() {
  mkdir -p "$work/frames"
  (cd "$bin_dir" && ./trilldax-capture --frames 401 --from 200 --png "$work/frames" >/dev/null) ||
    fail "trilldax-capture could not record the title"
}
expect_title() {
  local shot_of=$1 picture=$2 fuzz=${3:-0%} differing=unknown until=$((SECONDS + 8))
  while [ "$SECONDS" -lt "$until" ]; do
    import -window "$shot_of" "$work/title.png"
    "$convert" "$work/title.png" -crop "$picture" +repage -filter point -resize '320x200!' "$work/title-320.png"
    differing=$(compare -fuzz "$fuzz" -metric AE "$work/title-320.png" "$work/frames/frame-000200.png" null: 2>&1 || true)
    [ "$differing" = 0 ] && break
    sleep 0.2
  done
  [ "$(region_max "$work/title.png" "$picture")" -gt 0 ] || fail "the title picture is all black"
  [ "$differing" = 0 ] || fail "the title shown differs from the capture's frame 200 in $differing of 64000 pixels"
}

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

case "$case_name" in
  depth16) xvfb_start 1280x1024x16 ;;
  depth30) xvfb_start 1280x1024x30 ;;
  no-shm | lock-order) xvfb_start 1280x1024x24 -extension MIT-SHM ;;
  other-screen) xvfb_start 1280x1024x24 -screen 1 1024x768x24 ;;
  *) xvfb_start 1280x1024x24 ;;
esac

case "$case_name" in
  key)
    capture_title
    start_show
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    sleep 2.3
    [ "$(geometry | cut -d+ -f1)" = 960x720 ] || fail "window $(geometry), not 960 x 720 at first"
    expect_title "$window" 960x720+0+0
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
    capture_title
    start_on_surface
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    sleep 2.3
    [ "$(geometry | cut -d+ -f1)" = 960x720 ] || fail "window $(geometry), not 960 x 720"
    # Five bits of red and blue keep a component within 8 of 255 of the
    # capture's; 4 % allows that and no wrong colour.
    expect_title "$window" 960x720+0+0 4%
    expect_surface "a 16-bit display"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  no-shm)
    capture_title
    start_on_surface
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    sleep 2.3
    expect_title "$window" 960x720+0+0
    expect_surface "a server without shared memory"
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
  fullscreen)
    capture_title
    start_show
    start=$SECONDS
    windowed=$(geometry)
    xdotool key --window "$window" alt+Return 2>/dev/null || true
    wait_geometry 1280x1024+0+0
    # 1280 x 960 of picture, bars of 32 rows above and below.
    sleep 2.3
    expect_title root 1280x960+0+32
    [ "$(region_max "$work/title.png" 1280x32+0+0)" -eq 0 ] || fail "top bar not black"
    [ "$(region_max "$work/title.png" 1280x32+0+992)" -eq 0 ] || fail "bottom bar not black"
    cp "$work/title.png" "$work/fullscreen-title.png"
    xdotool key --window "$window" F11 2>/dev/null || true
    wait_geometry "$windowed"
    xdotool key --window "$window" F11 2>/dev/null || true
    wait_geometry 1280x1024+0+0
    xdotool key --window "$window" alt+KP_Enter 2>/dev/null || true
    wait_geometry "$windowed"
    # Into the main show, where a keystroke would have ended it.
    left=$((start + 8 - SECONDS))
    [ "$left" -le 0 ] || sleep "$left"
    still_running || fail "a fullscreen key ended the show"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  wm-alt-return)
    openbox >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    # The manager owns WM_S0 once it manages the screen.
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"
    gl_in_sanitizer
    TRILLDAX_PICTURE=gpu start_show
    start=$SECONDS
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    # Outside the window, inside the screen: every switch crosses it.
    xdotool mousemove 20 20
    xdotool key --delay 5 $(printf 'alt+Return %.0s' $(seq 60)) 2>/dev/null || true
    # Into the main show, where a keystroke would have ended it.
    left=$((start + 8 - SECONDS))
    [ "$left" -le 0 ] || sleep "$left"
    still_running || fail "quick Alt+Return under a window manager ended the show"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  depth30)
    capture_title
    gl_in_sanitizer
    TRILLDAX_PICTURE=auto start_show
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    for try in $(seq 100); do [ -s "$work/stderr" ] && break; sleep 0.1; done
    grep -q "^trilldax: picture by the GPU (.*, the host's scaler cannot draw here: .*)$" "$work/stderr" ||
      fail "SDL's renderer did not take the 30-bit display: $(cat "$work/stderr")"
    sleep 2.3
    # Eight bits a channel into ten and back, through bilinear sampling.
    expect_title "$window" 960x720+0+0 1%
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  sigpipe)
    mkfifo "$work/pipe"
    head -n 1 <"$work/pipe" >"$work/first-line" &
    reader=$!
    cd "$bin_dir"
    TRILLDAX_PRESENT_LOG=$work/presents ./trilldax >"$work/pipe" 2>"$work/stderr" &
    pid=$!
    cd - >/dev/null
    window=$(timeout 20 xdotool search --sync --pid "$pid" | head -n 1) || fail "no window appeared"
    wait "$reader"
    grep -q '^h_to_palette: ' "$work/first-line" || fail "the reader did not take the first line"
    xdotool key --window "$window" space 2>/dev/null || true
    await_end 30
    [ "$END_STATUS" -eq 0 ] || fail "exit status $END_STATUS with the reader gone, expected 0"
    [ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
    [ "$(wc -l <"$work/presents")" -ge 401 ] || fail "no present log: the shut-down did not run"
    ;;
  other-screen)
    x_display=${DISPLAY%.*}
    export DISPLAY=$x_display.1
    start_show
    on_screen() { DISPLAY=$x_display.$1 xwininfo -root -tree | grep -c '"Trilldax"' || true; }
    [ "$(on_screen 1)" -eq 1 ] && [ "$(on_screen 0)" -eq 0 ] ||
      fail "the window is not on screen 1 alone (screen 0: $(on_screen 0), screen 1: $(on_screen 1))"
    wait_geometry 960x720+32+24
    xdotool key --window "$window" alt+Return 2>/dev/null || true
    wait_geometry 1024x768+0+0
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  fullscreen-option)
    capture_title
    show_command=(./trilldax --fullscreen --window 800x600)
    start_show
    wait_geometry 1280x1024+0+0
    sleep 2.3
    expect_title root 1280x960+0+32
    xdotool key --window "$window" alt+Return 2>/dev/null || true
    wait_geometry 800x600+240+212
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  other-keys)
    # All 401 title frames are presented and not one of the main show: the
    # key waits for the main loop's first test.
    for key in Return ctrl+Return F12; do
      start_show
      sleep 1
      xdotool key --window "$window" "$key" 2>/dev/null || true
      expect_normal_end 20
      [ "$(wc -l <"$work/presents")" -eq 401 ] ||
        fail "$key: $(wc -l <"$work/presents") presents, expected the 401 of the title"
    done
    ;;
  title-close | title-sigterm)
    start_show
    sleep 1
    if [ "$case_name" = title-close ]; then
      "$bin_dir/wm_delete" "$window" || fail "could not send WM_DELETE_WINDOW"
    else
      kill -TERM "$pid"
    fi
    asked=$(monotonic_ns)
    expect_normal_end 10
    after=$(presents_after "$asked")
    [ "$after" -le 1 ] || fail "$after presents after the request, expected at most the frame in progress"
    [ "$(wc -l <"$work/presents")" -lt 401 ] || fail "the title was not cut short"
    ;;
  image-refused)
    # LeakSanitizer cannot look at a process that strace traces.
    [ "${TRILLDAX_SANITIZED:-0}" != 1 ] || export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    cd "$bin_dir"
    TRILLDAX_PICTURE=host strace -f -o /dev/null --seccomp-bpf -e trace=shmget -e inject=shmget:error=ENOMEM:when=2+ \
      ./trilldax >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    cd - >/dev/null
    # The show is strace's child, and owns the window.
    for _ in $(seq 100); do traced=$(pgrep -P "$pid" -x trilldax || true); [ -n "$traced" ] && break; sleep 0.05; done
    [ -n "$traced" ] || fail "the show did not start under strace"
    window=$(timeout 20 xdotool search --sync --pid "$traced" | head -n 1) || fail "no window appeared"
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    sleep 1
    xdotool windowsize "$window" 1200 600
    sleep 2
    import -window "$window" "$work/wide.png"
    [ "$(shot_size "$work/wide.png")" = "1200 600" ] || fail "window not resized to 1200 x 600"
    [ "$(region_max "$work/wide.png" 200x600+0+0)" -eq 0 ] || fail "left bar not black"
    [ "$(region_max "$work/wide.png" 200x600+1000+0)" -eq 0 ] || fail "right bar not black"
    [ "$(region_max "$work/wide.png" 800x600+200+0)" -gt 0 ] || fail "the picture is all black"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  lock-order)
    show_command=(valgrind --tool=helgrind --suppressions="$source_dir/tests/host/window/helgrind.supp"
      --log-file="$work/helgrind" ./trilldax)
    TRILLDAX_PICTURE=host start_show
    # The title, far below its rate under helgrind, for some hundreds of presents.
    sleep 15
    kill -TERM "$pid"
    expect_normal_end 60
    [ "$(wc -l <"$work/presents")" -ge 50 ] || fail "only $(wc -l <"$work/presents") presents: the case tests nothing"
    if grep -q -E 'lock order .* violated|Possible data race' "$work/helgrind"; then
      grep -A 20 -E 'lock order .* violated|Possible data race' "$work/helgrind" | head -n 60 >&2
      fail "helgrind saw the locks taken in two orders, or data shared unguarded"
    fi
    ;;
  picture-choice)
    gl_in_sanitizer
    TRILLDAX_PICTURE=auto start_show
    for try in $(seq 100); do [ -s "$work/stderr" ] && break; sleep 0.1; done
    grep -q '^trilldax: picture by the host.s scaler into its own shared-memory image (the renderer .* is a software rasteriser)$' "$work/stderr" ||
      fail "the host did not take its own path, with its own shared-memory image, on a software rasteriser: $(cat "$work/stderr")"
    kill -TERM "$pid"
    expect_normal_end
    ;;
  gpu-forced)
    capture_title
    gl_in_sanitizer
    TRILLDAX_PICTURE=gpu start_show
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    # The title starts once the renderer is made, which the line follows.
    for try in $(seq 100); do [ -s "$work/stderr" ] && break; sleep 0.1; done
    grep -q '^trilldax: picture by the GPU (.*, asked for)$' "$work/stderr" || fail "the GPU path was not taken"
    sleep 2.3
    # Bilinear sampling by the GL rasteriser may round a component by one.
    expect_title "$window" 960x720+0+0 1%
    xdotool windowsize "$window" 1200 600
    sleep 1
    import -window "$window" "$work/wide.png"
    [ "$(region_max "$work/wide.png" 200x600+0+0)" -eq 0 ] || fail "left bar not black"
    [ "$(region_max "$work/wide.png" 200x600+1000+0)" -eq 0 ] || fail "right bar not black"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    ;;
  wayland)
    # weston's headless backend offers no input seat, and SDL 2.26 crashes
    # in SDL_Init without one: its X11 backend, as a window on our Xvfb.
    gl_in_sanitizer  # SDL's window surface on Wayland is drawn by GL
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    weston --backend=x11-backend.so --socket=trilldax-test --width=1024 --height=768 --idle-time=0 \
      >"$work/weston.log" 2>&1 &
    weston_pid=$!
    for try in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/trilldax-test" ] && break; sleep 0.1; done
    [ -S "$XDG_RUNTIME_DIR/trilldax-test" ] || { cat "$work/weston.log" >&2; fail "weston did not start"; }
    sleep 1
    import -window root "$work/desktop.png"
    x_display=$DISPLAY
    # Only the Wayland display: SDL would take X11 first where both are.
    (cd "$bin_dir" && env -u DISPLAY WAYLAND_DISPLAY=trilldax-test TRILLDAX_PRESENT_LOG="$work/presents" ./trilldax) \
      >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    sleep 3
    still_running || fail "the show ended under Wayland"
    DISPLAY=$x_display import -window root "$work/wayland.png"
    # The 960 x 720 window, black but for the title, over weston's desktop.
    covered=$(compare -metric AE "$work/desktop.png" "$work/wayland.png" null: 2>&1 || true)
    [ "$covered" -gt 500000 ] || fail "no window appeared on the Wayland display ($covered pixels changed)"
    kill -TERM "$pid"
    expect_normal_end
    status=0
    (cd "$bin_dir" && env -u DISPLAY WAYLAND_DISPLAY=trilldax-test SDL_FRAMEBUFFER_ACCELERATION=0 timeout 20 ./trilldax) \
      >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status without a surface, expected 1"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected one line on stderr"
    grep -q '^trilldax: cannot draw into the window: ' "$work/stderr" || fail "the stderr line does not say what failed"
    ;;
  no-window)
    # A window on a visual the X server does not have cannot be made.
    status=0
    (cd "$bin_dir" && SDL_VIDEO_X11_WINDOW_VISUALID=0x7fffffff timeout 20 ./trilldax) \
      >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected one line on stderr"
    grep -q '^trilldax: cannot open the window' "$work/stderr" || fail "the stderr line does not say what failed"
    [ "$(grep -c '^h_to_' "$work/stdout")" -eq 4 ] || fail "the start-up lines are missing"
    ! grep -q 'Oi, oi, oi' "$work/stdout" || fail "a farewell line after a failed start"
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
