#!/usr/bin/env bash
# Measures the window host under a private Xvfb: the CPU the trilldax process
# uses during the main show, as a share of one core (and of that, what the
# presents' own work took), and how evenly it presents: the mean interval
# between presents against 1796/125875 s and the 99th percentile of each
# interval's deviation from it. The times come from the host's present log
# (TRILLDAX_PRESENT_LOG). Wake-ups from the retrace wait that come late, on a
# loaded or virtual machine, show up in the p99; a plain sleeper on the same
# grid (bench_wake_latency, when built beside trilldax) runs meanwhile and
# says how late this machine wakes anyone.
#
#   bench/window-pacing.sh [--fullscreen] [--no-sound] BIN_DIR [WIDTHxHEIGHT] [SECONDS]
#
# BIN_DIR holds trilldax and zozoro.mod (<build>/bin). The window is
# WIDTHxHEIGHT (default 960x720, the show's first size) on a screen of at
# least 1280 x 1024; with --fullscreen the screen is WIDTHxHEIGHT and the
# window is made fullscreen with F11, as a user does. SECONDS of main show are
# measured (default 12, at least 10). The title (401 frames, 5.7 s) and the
# first second of the main show are left out.
#
# Sound, as on a desktop: the show plays into a sound server, a private
# PulseAudio server with a null sink that takes the music in real time
# (tests/lib/pulse.sh). The benchmark says whether the show's stream was
# connected to it (if not, the run counts as a missed goal: its figures are
# not those of a desktop) and what the server itself took, apart and outside
# the goals. With --no-sound there is no server and ALSA knows no device
# (ALSA_CONFIG_PATH is empty), so the show plays into its silent output.
#
# Goals: the mean interval within 0.1 % of nominal, the p99 deviation under
# 1 ms, no refresh skipped (an interval of 1.5 refreshes or more), trilldax
# and the X server together under 20 % of a core, and at the first size
# (960 x 720 or less) trilldax alone under 3 %. The last line says whether
# every goal was met; the exit status is 0 when it was, 1 when one was
# missed, 2 for bad arguments or a tool that is not installed (one line says
# which, and how to install it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: window-pacing.sh [--fullscreen] [--no-sound] BIN_DIR [WIDTHxHEIGHT] [SECONDS]"
fullscreen=0
sound=1
while [ $# -gt 0 ]; do
  case $1 in
    --fullscreen) fullscreen=1 ;;
    --no-sound) sound=0 ;;
    -*) echo "window-pacing: unknown option $1 ($usage)" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
bin_dir=${1:?$usage}
size=${2:-960x720}
seconds=${3:-12}
[[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "window-pacing: not a size: $size ($usage)" >&2; exit 2; }
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}
[ "$width" -ge 320 ] && [ "$height" -ge 240 ] && [ "$width" -le 7680 ] && [ "$height" -le 4320 ] ||
  { echo "window-pacing: size out of range (320x240 .. 7680x4320): $size" >&2; exit 2; }
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 10 ] || { echo "window-pacing: measure at least 10 s" >&2; exit 2; }
bin_dir=$(cd "$bin_dir" && pwd)
[ -x "$bin_dir/trilldax" ] || { echo "window-pacing: no trilldax in $bin_dir" >&2; exit 2; }

source "$here/needs.sh"
need_program Xvfb Xvfb
need_program xdotool xdotool
if [ "$sound" -eq 1 ]; then
  need_program PulseAudio pulseaudio
  need_program "PulseAudio's pactl" pactl
fi
source "$here/../tests/lib/xvfb.sh"
source "$here/../tests/lib/pulse.sh"
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  pulse_stop
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$fullscreen" -eq 1 ]; then
  xvfb_start "${width}x${height}x24"
else
  xvfb_start "$((width > 1280 ? width : 1280))x$((height > 1024 ? height : 1024))x24"
fi

show_env=()
if [ "$sound" -eq 1 ]; then
  pulse_start || exit 1
else
  mkdir -m 700 "$work/no-server"
  show_env=(XDG_RUNTIME_DIR="$work/no-server" ALSA_CONFIG_PATH=/dev/null)
fi

# utime + stime of a process, in clock ticks (0 for none).
cpu_ticks() { if [ -n "$1" ]; then awk '{ print $14 + $15 }' "/proc/$1/stat"; else echo 0; fi; }
now_ns() { date +%s%N; }

cd "$bin_dir"
env "${show_env[@]}" TRILLDAX_PRESENT_LOG="$work/presents" ./trilldax >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(xdotool search --sync --pid "$pid" | head -n 1)
if [ "$fullscreen" -eq 1 ]; then
  xdotool key --window "$window" F11
else
  xdotool windowmove "$window" 0 0
  xdotool windowsize "$window" "$width" "$height"
fi
sleep 7  # the title and a first second of the main show
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ { print $2 }')
[ "$geometry" = "$size" ] || { echo "window-pacing: the window is $geometry, not $size" >&2; exit 1; }

# Which output the show plays into: its PulseAudio output's stream on the
# server ("Trilldax music" from the show's process; ALSA through the pulse
# plugin would be another stream).
if [ "$sound" -eq 1 ]; then
  if pactl list sink-inputs | awk -v pid="$pid" '
       /^Sink Input #/ { name = 0; process = 0 }
       /media.name = "Trilldax music"/ { name = 1 }
       $0 ~ "application.process.id = \"" pid "\"" { process = 1 }
       name && process { found = 1 }
       END { exit !found }'; then
    echo "sound: PulseAudio, the show's stream playing into the server's null sink"
  else
    echo "sound: the show's stream is not on the PulseAudio server: not a desktop's figures"
    goal=1
  fi
else
  echo "sound: no server and no ALSA device, the show's silent output"
fi

cpu0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$XVFB_PID"); p0=$(cpu_ticks "$PULSE_PID"); t0=$(now_ns)
sleeper=""
if [ -x "$bin_dir/bench_wake_latency" ]; then
  "$bin_dir/bench_wake_latency" $((seconds * 70 - 35)) >"$work/wake" &
  sleeper=$!
fi
sleep "$seconds"
cpu1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$XVFB_PID"); p1=$(cpu_ticks "$PULSE_PID"); t1=$(now_ns)
[ -z "$sleeper" ] || wait "$sleeper" || true

xdotool key --window "$window" space 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "window-pacing: trilldax ended with status $status" >&2; cat "$work/stderr" >&2; exit 1; }

hz=$(getconf CLK_TCK)
first_size=$([ "$fullscreen" -eq 0 ] && [ $((width * height)) -le $((960 * 720)) ] && echo 1 || echo 0)
awk -v c="$((cpu1 - cpu0))" -v x="$((x1 - x0))" -v p="$((p1 - p0))" -v sound="$sound" -v hz="$hz" \
    -v ns="$((t1 - t0))" -v g="$geometry" -v mode="$([ "$fullscreen" -eq 1 ] && echo fullscreen || echo window)" \
    -v first="$first_size" 'BEGIN {
  wall = ns / 1e9
  share = 100 * c / hz / wall
  server = 100 * x / hz / wall
  printf "%s %s, %.1f s of main show measured\n", mode, g, wall
  printf "cpu: trilldax %.2f %% of one core%s, Xvfb %.2f %%, together %.2f %% (goal < 20 %%)\n", share,
    first ? " (goal < 3 %)" : "", server, share + server
  if (sound) printf "cpu: the PulseAudio server %.2f %% (not in the goals)\n", 100 * p / hz / wall
  exit (share + server < 20 && (!first || share < 3)) ? 0 : 3
}' | tee "$work/cpu" || goal=1

# Intervals between presents in the main show, after its first second, up to
# the last present before the key. Column 1 of the log is when a present
# begins (the retrace wait has returned), column 2 when the host learnt that
# the X server had taken the picture (0: left out while the server was busy,
# and left out here): on the X11 path, where the host never waits for the
# server, that is at the next pump of the window's events, so about one
# refresh after the present; on SDL's window surface at once. The goals are
# on the presents themselves, column 1.
nominal=$(awk 'BEGIN { printf "%.3f", 1796e9 / 125875 }')
intervals() {
  awk -v skip=$((401 + 70)) -v column="$1" 'NR > skip && $column != 0 { if (have) print $column - prev; prev = $column; have = 1 }' \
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
# A refresh skipped: an interval between presents of 1.5 refreshes or more.
skipped=$(intervals 1 | awk -v n="$nominal" '$1 >= 1.5 * n { k += int($1 / n + 0.5) - 1 } END { print k + 0 }')
echo "  refreshes skipped: $skipped (goal 0)"
[ "$skipped" -eq 0 ] || goal=1
report "pictures taken by the X server" 2 0
# From a present to the host's word that its picture was taken.
awk -v skip=$((401 + 70)) 'NR > skip && $2 != 0 { print $2 - $1 }' "$work/presents" | sort -g >"$work/spans"
dropped=$(awk -v skip=$((401 + 70)) 'NR > skip && $2 == 0 { n++ } END { print n + 0 }' "$work/presents")
echo "  pictures left out while the X server was busy: $dropped"
awk '{ a[NR] = $1 } END { printf "  present to the word that its picture was taken: median %.3f ms, p99 %.3f ms\n", a[int((NR + 1) / 2)] / 1e6, a[int(NR * 0.99) + 1] / 1e6 }' \
  "$work/spans"
# Column 3: the processor time of each present's own work (the events, and
# drawing and sending the picture), on the thread that did it: a precise
# share of the process, where the process's total varies by a fifth from run
# to run on a shared machine.
awk -v skip=$((401 + 70)) -v nominal="$nominal" -v share="$(awk '/^cpu: trilldax/ { print $3 }' "$work/cpu")" '
  NR > skip && NF >= 3 { s += $3; n++ }
  END {
    if (n == 0) exit
    mean = s / n
    part = 100 * mean / nominal
    printf "  a present'"'"'s own work (events, drawing, sending): mean %.1f us, %.2f %% of a core; the rest of trilldax %.2f %%\n", mean / 1e3, part, share - part
  }' "$work/presents"
[ ! -s "$work/wake" ] || cat "$work/wake"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (figures from a busy machine are high)"
if [ "${goal:-0}" -eq 0 ]; then
  echo "all goals met"
else
  echo "a goal was missed"
  exit 1
fi
