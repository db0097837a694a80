#!/usr/bin/env bash
# Measures the window host under a private Xvfb: the CPU the trilldax process
# uses during the main show, as a share of one core, and how evenly it
# presents: the mean interval between presents against 1796/125875 s and the
# 99th percentile of each interval's deviation from it. The times come from
# the host's present log (TRILLDAX_PRESENT_LOG). Wake-ups from the retrace
# wait that come late, on a loaded or virtual machine, show up in the p99; a
# plain sleeper on the same grid (bench_wake_latency, when built beside
# trilldax) runs meanwhile and says how late this machine wakes anyone.
#
#   bench/window-pacing.sh BIN_DIR [SECONDS]
#
# BIN_DIR holds trilldax and zozoro.mod (<build>/bin); SECONDS of main show are
# measured (default 12, at least 10). The title (401 frames, 5.7 s) and the
# first second of the main show are left out. The window has its default size.
# Goals: mean within 0.1 %, p99 deviation under 1 ms, CPU under 5 % of a core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin_dir=${1:?usage: window-pacing.sh BIN_DIR [SECONDS]}
seconds=${2:-12}
[ "$seconds" -ge 10 ] || { echo "window-pacing: measure at least 10 s" >&2; exit 2; }
bin_dir=$(cd "$bin_dir" && pwd)
[ -x "$bin_dir/trilldax" ] || { echo "window-pacing: no trilldax in $bin_dir" >&2; exit 2; }

source "$here/../tests/lib/xvfb.sh"
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
xvfb_start 1280x1024x24

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now_ns() { date +%s%N; }

cd "$bin_dir"
TRILLDAX_PRESENT_LOG=$work/presents ./trilldax >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(xdotool search --sync --pid "$pid" | head -n 1)
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ { print $2 }')
sleep 7  # the title and a first second of the main show

cpu0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$XVFB_PID"); t0=$(now_ns)
sleeper=""
if [ -x "$bin_dir/bench_wake_latency" ]; then
  "$bin_dir/bench_wake_latency" $((seconds * 70 - 35)) >"$work/wake" &
  sleeper=$!
fi
sleep "$seconds"
cpu1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$XVFB_PID"); t1=$(now_ns)
[ -z "$sleeper" ] || wait "$sleeper" || true

xdotool key --window "$window" space 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "window-pacing: trilldax ended with status $status" >&2; cat "$work/stderr" >&2; exit 1; }

hz=$(getconf CLK_TCK)
awk -v c="$((cpu1 - cpu0))" -v x="$((x1 - x0))" -v hz="$hz" -v ns="$((t1 - t0))" -v g="$geometry" 'BEGIN {
  wall = ns / 1e9
  share = 100 * c / hz / wall
  printf "window %s, %.1f s of main show measured\n", g, wall
  printf "cpu: trilldax %.2f %% of one core (goal < 5 %%)   [Xvfb, for scale: %.2f %%]\n", share, 100 * x / hz / wall
  exit share < 5 ? 0 : 3
}' || goal=1

# Intervals between presents in the main show, after its first second, up to
# the last present before the key. Column 1 of the log is when a present
# begins (the retrace wait has returned), column 2 when the X server has taken
# the picture; the goals are on the presents themselves, column 1.
nominal=$(awk 'BEGIN { printf "%.3f", 1796e9 / 125875 }')
intervals() {
  awk -v skip=$((401 + 70)) -v column="$1" 'NR > skip { if (have) print $column - prev; prev = $column; have = 1 }' \
    "$work/presents"
}
# report NAME COLUMN CHECK: mean and p99 deviation of one column's intervals.
report() {
  intervals "$2" >"$work/intervals"
  local count mean p99 max range
  count=$(wc -l <"$work/intervals")
  [ "$count" -ge 100 ] || { echo "window-pacing: only $count intervals logged" >&2; exit 1; }
  mean=$(awk '{ s += $1 } END { printf "%.3f", s / NR }' "$work/intervals")
  awk -v n="$nominal" '{ d = $1 - n; print (d < 0 ? -d : d) }' "$work/intervals" | sort -g >"$work/deviations"
  p99=$(awk -v k="$(( (count * 99 + 99) / 100 ))" 'NR == k { print; exit }' "$work/deviations")
  max=$(tail -n 1 "$work/deviations")
  range=$(sort -g "$work/intervals" | sed -n '1p;$p' | tr '\n' ' ')
  awk -v name="$1" -v check="$3" -v mean="$mean" -v n="$nominal" -v p99="$p99" -v max="$max" -v count="$count" \
      -v range="$range" 'BEGIN {
    err = 100 * (mean - n) / n
    split(range, r, " ")
    printf "%s: %d intervals, mean %.3f us (nominal %.3f us, %+.4f %%%s)\n", name, count, mean / 1e3, n / 1e3, err,
      check ? ", goal within 0.1 %" : ""
    printf "  deviation from nominal: p99 %.3f ms%s, max %.3f ms; intervals %.3f .. %.3f ms\n",
      p99 / 1e6, check ? " (goal < 1 ms)" : "", max / 1e6, r[1] / 1e6, r[2] / 1e6
    exit (check && (err < -0.1 || err > 0.1 || p99 >= 1e6)) ? 3 : 0
  }'
}
report "presents" 1 1 || goal=1
report "pictures taken by the X server" 2 0
# How long a present takes: scaling, sending and the server's copy.
awk -v skip=$((401 + 70)) 'NR > skip { print $2 - $1 }' "$work/presents" | sort -g >"$work/spans"
awk '{ a[NR] = $1 } END { printf "  present to picture taken: median %.3f ms, p99 %.3f ms\n", a[int((NR + 1) / 2)] / 1e6, a[int(NR * 0.99) + 1] / 1e6 }' \
  "$work/spans"
[ ! -s "$work/wake" ] || cat "$work/wake"
if [ "${goal:-0}" -eq 0 ]; then echo "all goals met"; else echo "a goal was missed"; fi
