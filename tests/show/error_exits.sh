#!/usr/bin/env bash
# The music start-up's error exits, end to end with the real trilldax binary
# under a private Xvfb, each in a folder of its own: a file of another format
# under the name zozoro.mod, and a truncated MOD (no module anywhere is a case
# of tests/show/module_search.sh, since the show then looks beside itself
# and in its data folder and says so on stderr). Each prints exactly
# its one line on stdout and nothing on stderr, never creates a window (the
# display is checked before the music starts, so the X server must be there
# for the error to be the music's), and ends with status 1.
set -euo pipefail
bin="$TRILLDAX_BINARY_DIR/bin"
source "$TRILLDAX_SOURCE_DIR/tests/lib/harness.sh"
xvfb_start

failures=0
check() {  # name, expected stdout line; zozoro.mod prepared in $work/$name
  local name=$1 expected=$2 status=0
  (cd "$work/$name" && "$bin/window_watch" "$work/$name.windows" "$bin/trilldax" \
    >"$work/$name.out" 2>"$work/$name.err") || status=$?
  local out err windows
  out=$(cat "$work/$name.out")
  err=$(cat "$work/$name.err")
  windows=$(cat "$work/$name.windows")
  if [ "$status" -ne 1 ] || [ "$out" != "$expected" ] || [ -n "$err" ] || [ "$windows" != 0 ] ||
    [ "$(wc -l <"$work/$name.out")" -ne 1 ]; then
    echo "FAIL $name: status $status (want 1), windows $windows (want 0)"
    echo "  stdout: $out"
    echo "  want:   $expected"
    [ -z "$err" ] || echo "  stderr: $err"
    failures=$((failures + 1))
  else
    echo "ok   $name: $out"
  fi
}

mkdir "$work/other" "$work/truncated"
# Another format: a RIFF WAVE file, which no MOD test mistakes for a module.
printf 'RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\002\000\104\254\000\000\020\261\002\000\004\000\020\000data\000\000\000\000' \
  >"$work/other/zozoro.mod"
# The header and the first patterns of our module, cut before its samples.
head -c 4000 "$bin/zozoro.mod" >"$work/truncated/zozoro.mod"

check other "MikMod Error: Module format not recognized"
check truncated "MikMod Error: Module sample format not recognized"

[ "$failures" -eq 0 ]
