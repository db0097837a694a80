#!/usr/bin/env bash
# trilldax.exe under Wine in a real window on a private Xvfb, the picture by
# the host's own scaler (TRILLDAX_PICTURE=host: GPU timing under Wine, on
# Mesa's llvmpipe, says nothing of Windows).
#
#   window.sh CASE   with CASE one of
#     key          the window appears at 960 x 720 and shows the title exactly
#                  as the native trilldax-capture records it; over 5 s of the
#                  main show its presents keep the refresh grid within 0.1 %
#                  (tests/windows/pacing.py) on less than half a core; a key
#                  ends it: the console lines byte for byte as on Linux, the
#                  farewell last, nothing on stderr, status 0
#     close        the close button (WM_DELETE_WINDOW) ends it the normal way
#     ctrl-c       started from a console (cmd /c), it prints its lines there,
#                  and Ctrl+C (SIGINT, which Wine turns into the console's
#                  Ctrl+C event) ends it the normal way with status 0
#     double-click started as Explorer starts a program (start, through
#                  ShellExecute), no console window opens beside the show's
#     start-wait   from cmd at a console (a terminal of its own, which Wine's
#                  console host draws on: tests/windows/console.py), as the
#                  README says, "start /wait trilldax.exe": --version and a
#                  bad --window (in Japanese) print their lines there, the
#                  show its console lines as on Linux, and Ctrl+C (SIGINT, as
#                  Wine's console host sends it) ends it the normal way with
#                  status 0
#     no-music     started as Explorer starts it, in a folder without
#                  zozoro.mod: one message box, titled Trilldax, with the
#                  lines a console would have shown; status 1
#
# TRILLDAX_SCREENSHOT=FILE keeps a screenshot of the main show (key).
# Run by ctest from <build>; TRILLDAX_SOURCE_DIR, TRILLDAX_BINARY_DIR,
# TRILLDAX_WINE and TRILLDAX_WINE_PREFIX come from tests/windows/CMakeLists.txt.
set -euo pipefail
case_name=${1:?usage: window.sh CASE}
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
native_dir=$TRILLDAX_BINARY_DIR/native/bin
convert=/usr/bin/convert
source "$source_dir/tests/lib/harness.sh"
source "$source_dir/tests/windows/wine.sh"
# Its show_output is replaced below by one that shows the output's line ends.
source "$source_dir/tests/lib/show_case.sh"

show_output() {
  for f in stdout stderr; do
    [ -f "$work/$f" ] && { echo "--- trilldax.exe $f:"; cat -A "$work/$f"; }
  done
  [ -f "$work/screen" ] && { echo "--- the console:"; cat "$work/screen"; }
  return 0
}

xvfb_start
wine_start
# The show's folder: the program and its music, as the zip unpacks.
mkdir "$work/show"
cp "$bin_dir/trilldax.exe" "$bin_dir/zozoro.mod" "$work/show/"
cd "$work/show"

# Starts the show as "${show_command[@]}" with its presents logged; sets pid
# (the command's) and window, the show's window, found by its title.
show_command=("${WINE_RUN[@]}" trilldax.exe)
start_show() {
  TRILLDAX_PICTURE=host TRILLDAX_PRESENT_LOG=$work/presents "${show_command[@]}" >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Trilldax$' | head -n 1) || fail "no window appeared"
  [ -n "$window" ] || fail "no window appeared"
  appeared=$EPOCHREALTIME
}

# Sleeps until $1 s after the window appeared.
sleep_until() {
  local left
  left=$(awk -v a="$appeared" -v n="$EPOCHREALTIME" -v s="$1" 'BEGIN { d = a + s - n; print (d > 0 ? d : 0) }')
  sleep "$left"
}

# The Linux process of the show's window.
show_process() { xprop -id "$window" _NET_WM_PID | awk '{ print $3 }'; }

# Waits (at most $1 s) for the command to end and checks a normal end:
# status 0, the console lines of a normal run byte for byte (each address
# as glibc prints it, every line ending in "\n" alone), the farewell last,
# nothing on stderr.
expect_normal_end() {
  await_end "${1:-30}"
  [ "$END_STATUS" -eq 0 ] || fail "exit status $END_STATUS, expected 0"
  [ ! -s "$work/stderr" ] || fail "output on stderr"
  grep -q $'\r' "$work/stdout" && fail "a carriage return on stdout: lines end as on Linux"
  sed -E 's/0x[1-9a-f][0-9a-f]*/ADDRESS/' "$work/stdout" >"$work/console"
  cmp "$source_dir/tests/lib/show_console.txt" "$work/console" >&2 || fail "console lines not as on Linux"
}

# The title's frames 150 to 249 are one picture: sampled at the centre of
# each of its 320 x 200 pixels, a screenshot of the window is the native
# capture's frame 200 to the pixel while they are up (tests/host/window/window.sh
# does the same on Linux). Screenshots are taken until one matches, for at
# most 8 s.
capture_title() {
  mkdir -p "$work/frames"
  (cd "$native_dir" && ./trilldax-capture --frames 401 --from 200 --png "$work/frames" >/dev/null) ||
    fail "the native trilldax-capture could not record the title"
}
expect_title() {
  local differing=unknown until=$((SECONDS + 8))
  while [ "$SECONDS" -lt "$until" ]; do
    import -window "$window" "$work/title.png"
    "$convert" "$work/title.png" -crop 960x720+0+0 +repage -filter point -resize '320x200!' "$work/title-320.png"
    differing=$(compare -metric AE "$work/title-320.png" "$work/frames/frame-000200.png" null: 2>&1 || true)
    [ "$differing" = 0 ] && return 0
    sleep 0.2
  done
  fail "the title shown differs from the native capture's frame 200 in $differing of 64000 pixels"
}

case "$case_name" in
  key)
    capture_title
    start_show
    [ "$(xwininfo -id "$window" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h }')" = 960x720 ] ||
      fail "the window is not 960 x 720"
    expect_title
    # The main show starts 401 refreshes (5.7 s) after the window appears:
    # the process's time over 5 s of it, from present 401 + 70, and the
    # presents over those 5 s (the log is written at the end of the show).
    sleep_until 6.9
    show=$(show_process)
    cpu_before=$(awk '{ print $14 + $15 }' "/proc/$show/stat")
    sleep 5
    cpu_after=$(awk '{ print $14 + $15 }' "/proc/$show/stat")
    sleep_until 13
    import -window "$window" "$work/main.png"
    [ -z "${TRILLDAX_SCREENSHOT:-}" ] || cp "$work/main.png" "$TRILLDAX_SCREENSHOT"
    xdotool key --window "$window" space 2>/dev/null || true
    expect_normal_end
    share=$(awk -v t=$((cpu_after - cpu_before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.0f", 100 * t / hz / 5 }')
    echo "the show's process: $share % of a core over 5 s of the main show"
    [ "$share" -lt 50 ] || fail "the show took $share % of a core: it does not sleep between presents"
    verdict=$(python3 "$source_dir/tests/windows/pacing.py" "$work/presents" 471 5) || fail "pacing: $verdict"
    echo "pacing: $verdict"
    ;;
  close)
    start_show
    sleep 1
    "$native_dir/wm_delete" "$window" || fail "could not send WM_DELETE_WINDOW"
    expect_normal_end
    ;;
  ctrl-c)
    show_command=("${WINE_RUN[@]}" cmd /c trilldax.exe)
    start_show
    sleep 1
    # The show's own process, not cmd's: Wine turns SIGINT into the Ctrl+C
    # event of the process's console.
    kill -INT "$(show_process)"
    expect_normal_end
    ;;
  double-click)
    show_command=("${WINE_RUN[@]}" start /wait /unix "$work/show/trilldax.exe")
    start_show
    sleep 1
    # Every window the server shows has a name but Wine's own desktop ones:
    # a console would be one more, named after the program.
    named=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done)
    [ "$named" = Trilldax ] || fail "windows beside the show's: $(echo "$named" | grep -v '^Trilldax$' | tr '\n' ' ')"
    xdotool key --window "$window" space 2>/dev/null || true
    # start passes no output on: the lines are not looked for.
    waited=0
    while kill -0 "$pid" 2>/dev/null; do
      waited=$((waited + 1))
      [ $waited -le 300 ] || fail "the show did not end within 30 s"
      sleep 0.1
    done
    status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    ;;
  start-wait)
    mkfifo "$work/keys"
    TRILLDAX_PICTURE=host python3 "$source_dir/tests/windows/console.py" "$work/screen" "${WINE_RUN[@]}" cmd \
      <"$work/keys" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    exec {keys}>"$work/keys"
    type_line() { printf '%s\n' "$1" >&"$keys"; }
    # Waits at most $2 s for a line of the console that is $1 (a regular
    # expression, the whole line).
    await_line() {
      local until=$((SECONDS + $2))
      until grep -qxE -- "$1" "$work/screen" 2>/dev/null; do
        [ "$SECONDS" -lt "$until" ] && kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
      done
    }
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$TRILLDAX_BINARY_DIR/CMakeCache.txt")
    # Keys typed before the console host has the terminal would reach cmd
    # as the terminal's line discipline has them.
    await_line 'Z:.*>' 30 || fail "cmd showed no prompt"
    type_line 'start /wait trilldax.exe --version'
    await_line "trilldax $version" 30 || fail "start /wait trilldax.exe --version printed no version at the console"
    type_line 'start /wait trilldax.exe --window 日本'
    await_line 'trilldax: --window 日本: give the size as WIDTHxHEIGHT in pixels, for example 1280x960' 30 ||
      fail "no line for a bad --window at the console, or not in its own letters"
    type_line 'start /wait trilldax.exe'
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Trilldax$' | head -n 1) || fail "no window appeared"
    await_line 'h_to_palette: palette = 0x[0-9a-f]+' 30 || fail "the show's console lines did not come"
    sleep 1
    kill -INT "$(show_process)"
    await_line "$(tail -n 1 "$source_dir/tests/lib/show_console.txt")" 30 || fail "Ctrl+C did not end the show"
    type_line 'echo status %errorlevel%'
    await_line 'status 0' 30 || fail "the show did not end with status 0"
    # The show's lines, between its command and the next prompt.
    sed -n '/>start \/wait trilldax.exe$/,/^Z:.*>/p' "$work/screen" | sed -e '1d' -e '$d' -e '/^$/d' |
      sed -E 's/0x[1-9a-f][0-9a-f]*/ADDRESS/' >"$work/console"
    cmp "$source_dir/tests/lib/show_console.txt" "$work/console" >&2 || fail "the console lines are not the show's"
    type_line exit
    exec {keys}>&-
    await_end 30
    ;;
  no-music)
    mkdir "$work/bare"
    cp "$bin_dir/trilldax.exe" "$work/bare/"
    cd "$work/bare"
    "${WINE_RUN[@]}" start /wait /unix "$work/bare/trilldax.exe" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    "${WINE_RUN[@]}" "$bin_dir/message_box.exe" Trilldax 30 >"$work/box" || fail "no message box came"
    folder="Z:${work//\//\\}\\bare"
    printf 'MikMod Error: Could not open requested file\ntrilldax: zozoro.mod was not found in %s\n' "$folder" |
      cmp - "$work/box" >&2 || fail "the message box says: $(cat "$work/box")"
    await_end 30
    [ "$END_STATUS" -eq 1 ] || fail "exit status $END_STATUS, expected 1"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok: $case_name"
