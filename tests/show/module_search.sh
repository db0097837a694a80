#!/usr/bin/env bash
# Where the real trilldax finds zozoro.mod, a table of cases under a private
# Xvfb. Each case has a folder to start in and an executable: the build's own
# (zozoro.mod beside it) or a copy alone in a folder of its own.
#
#   current    the module in the current folder, none beside the copy: it plays
#   beside     the build's executable started from an empty folder: it plays
#   first      a file of another format in the current folder and the good one
#              beside: the current folder's is the one read (its error line)
#   nowhere    the copy from an empty folder: the music's own line on stdout,
#              then one line on stderr naming the file and the three folders,
#              no window, status 1
#
# "It plays": the window appears after the four start-up lines (printed once
# the module is loaded), SIGTERM ends it the normal way: the farewell line,
# nothing on stderr, status 0. The installed data folder is looked in last;
# the installed case is the package test's (tests/dist/deb_install.sh).
set -euo pipefail
bin="${TRILLDAX_BINARY_DIR:?}/bin"
source "${TRILLDAX_SOURCE_DIR:?}/tests/lib/harness.sh"
xvfb_start

mkdir "$work/lone" "$work/empty" "$work/with-module" "$work/with-other"
cp "$bin/trilldax" "$work/lone/trilldax"
cp "$bin/zozoro.mod" "$work/with-module/zozoro.mod"
# Another format: a RIFF WAVE file, which no MOD test mistakes for a module.
printf 'RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\002\000\104\254\000\000\020\261\002\000\004\000\020\000data\000\000\000\000' \
  >"$work/with-other/zozoro.mod"
farewell="Trilldax, trilldax, trilldax! Oi, oi, oi!"
installed=$("$bin/trilldax" --help | sed -n 's/.* else from \(.*\)\.$/\1/p')
[ -n "$installed" ] || { echo "FAIL: --help does not name the installed data folder"; exit 1; }

failures=0
report() {  # name, problem or "" for a pass
  if [ -n "$2" ]; then
    echo "FAIL $1: $2"
    for f in out err; do [ -s "$work/$1.$f" ] && sed "s/^/  $f: /" "$work/$1.$f"; done
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

plays() {  # name, folder, executable
  local name=$1 status=0 problem=""
  (cd "$2" && exec "$3") >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  if ! timeout 20 xdotool search --sync --pid "$pid" >/dev/null; then
    problem="no window appeared"
  else
    kill -TERM "$pid"
  fi
  wait "$pid" || status=$?
  pid=""
  if [ -z "$problem" ]; then
    if [ "$status" -ne 0 ]; then problem="status $status, want 0"
    elif [ "$(grep -c '^h_to_' "$work/$name.out")" -ne 4 ]; then problem="not the four start-up lines"
    elif [ "$(tail -n 1 "$work/$name.out")" != "$farewell" ]; then problem="no farewell line"
    elif [ -s "$work/$name.err" ]; then problem="output on stderr"
    fi
  fi
  report "$name" "$problem"
}

fails() {  # name, folder, executable, stdout line, stderr line ("" for none)
  local name=$1 status=0 problem=""
  (cd "$2" && exec "$bin/window_watch" "$work/$name.windows" "$3") >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if [ "$status" -ne 1 ]; then problem="status $status, want 1"
  elif [ "$(cat "$work/$name.windows")" != 0 ]; then problem="a window was opened"
  elif [ "$(cat "$work/$name.out")" != "$4" ] || [ "$(wc -l <"$work/$name.out")" -ne 1 ]; then
    problem="stdout is not the one line: $4"
  elif [ "$(cat "$work/$name.err")" != "$5" ] || [ "$(wc -l <"$work/$name.err")" -ne $((${#5} > 0)) ]; then
    problem="stderr is not: ${5:-(nothing)}"
  fi
  report "$name" "$problem"
}

plays current "$work/with-module" "$work/lone/trilldax"
plays beside "$work/empty" "$bin/trilldax"
fails first "$work/with-other" "$bin/trilldax" "MikMod Error: Module format not recognized" ""
fails nowhere "$work/empty" "$work/lone/trilldax" "MikMod Error: Could not open requested file" \
  "trilldax: zozoro.mod was not found in $work/empty, $work/lone or $installed"

[ "$failures" -eq 0 ]
