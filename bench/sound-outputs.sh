#!/usr/bin/env bash
# Measures the window host's sound output of two builds side by side, each
# playing the show into a private PulseAudio server (a null sink, as on a
# desktop; tests/lib/pulse.sh) under a private Xvfb:
#   - CPU per frame: the trilldax process's user + system time over the
#     measured part of the main show, divided by its presents there;
#   - latency: how far ahead of the sink the music is queued, the frames the
#     library had mixed at each update (a preload probe on its mixer,
#     bench_sound_mix_probe.so) less the frames the sink had rendered by then
#     (its monitor recorded with the time each piece came); median and p99;
#   - underruns: the server's debug log, for the show's stream, over the
#     measured part;
#   - exactly the mix: the monitor's recording from the music's first sample
#     to the stop against trilldax-capture --wav of the same show, frame by
#     frame (a gap or a changed sample anywhere shows).
#
#   bench/sound-outputs.sh OLD_BIN_DIR NEW_BIN_DIR [SECONDS]
#
# Each BIN_DIR holds trilldax and zozoro.mod (<build>/bin); NEW_BIN_DIR also
# trilldax-capture and bench_sound_mix_probe.so. SECONDS of main show are
# measured in each (default 600, at least 10), after the title and a first
# second; the old build runs first, then the new.
#
# Goals, for each build: no underrun, the sink receives exactly the mix (past
# the stream's first 0.1 s, where a stream that starts late may have lost
# frames in the monitor: those are counted apart); for
# the new build against the old: CPU per frame at most 10 % or 5 us more,
# and the median latency at most 5 ms more. The last line says whether every
# goal was met; the exit status is 0 when it was, 1 when one was missed, 2
# for bad arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: sound-outputs.sh OLD_BIN_DIR NEW_BIN_DIR [SECONDS]"
[ $# -ge 2 ] || { echo "sound-outputs: $usage" >&2; exit 2; }
old_dir=$(cd "$1" && pwd)
new_dir=$(cd "$2" && pwd)
seconds=${3:-600}
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 10 ] || { echo "sound-outputs: measure at least 10 s" >&2; exit 2; }
for d in "$old_dir" "$new_dir"; do
  [ -x "$d/trilldax" ] && [ -f "$d/zozoro.mod" ] || { echo "sound-outputs: no trilldax and zozoro.mod in $d" >&2; exit 2; }
done
[ -x "$new_dir/trilldax-capture" ] && [ -f "$new_dir/bench_sound_mix_probe.so" ] ||
  { echo "sound-outputs: no trilldax-capture and bench_sound_mix_probe.so in $new_dir" >&2; exit 2; }
for tool in pulseaudio parec pactl xdotool Xvfb; do
  command -v "$tool" >/dev/null || { echo "sound-outputs: $tool is missing (scripts/install-deps.sh --tests)" >&2; exit 2; }
done

source "$here/../tests/lib/xvfb.sh"
source "$here/../tests/lib/pulse.sh"
work=$(mktemp -d)
pid=""
recorder=""
cleanup() {
  for p in "$pid" "$recorder"; do [ -z "$p" ] || kill "$p" 2>/dev/null || true; done
  pulse_stop
  xvfb_stop
  [ -n "${SOUND_BENCH_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
monotonic_ns() { /usr/bin/python3 -c 'import time; print(time.monotonic_ns())'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The capture of the same show: the title and the measured time with room.
frames=$((401 + (seconds + 5) * 71))
"$new_dir/trilldax-capture" --frames "$frames" --wav "$work/capture.wav" >/dev/null ||
  { echo "sound-outputs: trilldax-capture failed" >&2; exit 1; }

# measure NAME BIN_DIR: one run; prints its figures as "key value" pairs
# into $work/NAME.figures.
measure() {
  local name=$1 dir=$2 window t0 t1 c0 c1
  pulse_start --log-level=debug --log-time=1 || exit 1
  local began
  began=$(monotonic_ns)  # about the server's start, its log's time 0
  xvfb_start
  /usr/bin/python3 "$here/sound_outputs.py" record "$work/$name.raw" "$work/$name.times" &
  recorder=$!
  for _ in $(seq 100); do [ -n "$(pactl list short source-outputs)" ] && break; sleep 0.05; done
  (cd "$dir" && exec env LD_PRELOAD="$new_dir/bench_sound_mix_probe.so" TRILLDAX_MIX_LOG="$work/$name.mixes" \
    TRILLDAX_PRESENT_LOG="$work/$name.presents" ./trilldax >"$work/$name.stdout" 2>"$work/$name.stderr") &
  pid=$!
  window=$(xdotool search --sync --pid "$pid" | head -n 1)
  sleep 7  # the title and a first second of the main show
  t0=$(monotonic_ns); c0=$(cpu_ticks "$pid")
  sleep "$seconds"
  t1=$(monotonic_ns); c1=$(cpu_ticks "$pid")
  xdotool key --window "$window" space 2>/dev/null || true
  wait "$pid" || { echo "sound-outputs: $name: trilldax failed" >&2; cat "$work/$name.stderr" >&2; exit 1; }
  pid=""
  sleep 0.5
  kill -TERM "$recorder"; wait "$recorder" || true; recorder=""
  # Underruns of the show's stream in the measured part of the main show:
  # the server's debug log has a line for each ("Implicit underrun of" the
  # stream, or "Underrun on" it), with its time since the server started.
  local underruns
  underruns=$(awk -F'[(|]' -v from="$(((t0 - began) / 1000000))" -v to="$(((t1 - began) / 1000000))" '
    /(Implicit underrun of|Underrun on) .Trilldax music./ { t = $2 * 1000; if (t >= from && t <= to) n++ }
    END { print n + 0 }' "$PULSE_LOG")
  cp "$PULSE_LOG" "$work/$name.pulse.log"
  pulse_stop
  xvfb_stop
  {
    /usr/bin/python3 "$here/sound_outputs.py" analyse "$work/capture.wav" "$work/$name.raw" "$work/$name.times" \
      "$work/$name.mixes" "$work/$name.presents" "$t0" "$t1"
    echo "underruns $underruns cpu_ticks $((c1 - c0)) hz $(getconf CLK_TCK) wall_ns $((t1 - t0))"
  } | tr '\n' ' ' >"$work/$name.figures"
}

measure old "$old_dir"
measure new "$new_dir"

/usr/bin/python3 - "$work/old.figures" "$work/new.figures" "$seconds" <<'EOF'
import sys
def figures(path):
    words = open(path).read().split()
    return dict(zip(words[::2], words[1::2]))
old, new = figures(sys.argv[1]), figures(sys.argv[2])
for f in (old, new):
    frames = int(f["frames"])
    f["us_per_frame"] = int(f["cpu_ticks"]) / int(f["hz"]) * 1e6 / frames if frames else float("nan")
    f["share"] = 100.0 * int(f["cpu_ticks"]) / int(f["hz"]) / (int(f["wall_ns"]) / 1e9)
print(f"main show measured: {sys.argv[3]} s in each run")
print(f"{'':34}{'old':>14}{'new':>14}")
rows = [
    ("CPU per frame (us)", "us_per_frame", "{:.1f}"),
    ("CPU, share of one core (%)", "share", "{:.2f}"),
    ("latency, median (ms)", "latency_median_ms", "{}"),
    ("latency, p99 (ms)", "latency_p99_ms", "{}"),
    ("latency, max (ms)", "latency_max_ms", "{}"),
    ("underruns (server log)", "underruns", "{}"),
    ("music compared (s)", "compared_s", "{}"),
    ("frames that differ from the mix", "differ", "{}"),
    ("  of them past the first 0.1 s", "differ_after_start", "{}"),
    ("first difference at (s)", "first_differ_s", "{}"),
    ("  past the first 0.1 s (s)", "first_differ_after_start_s", "{}"),
]
for label, key, form in rows:
    print(f"{label:34}{form.format(old[key]):>14}{form.format(new[key]):>14}")
missed = []
for name, f in (("old", old), ("new", new)):
    if int(f["underruns"]) > 0: missed.append(f"{name}: underruns")
    # A stream that starts late may lose its first frames in the monitor
    # (reported above); past them, not one frame may differ.
    if f.get("differ_after_start", "1") != "0" or float(f["compared_s"]) <= 0:
        missed.append(f"{name}: the sink did not receive exactly the mix")
if not new["us_per_frame"] <= max(old["us_per_frame"] * 1.10, old["us_per_frame"] + 5):
    missed.append("new: CPU per frame more than 10 % (and 5 us) above old")
try:
    if float(new["latency_median_ms"]) > float(old["latency_median_ms"]) + 5:
        missed.append("new: median latency more than 5 ms above old")
except ValueError:
    missed.append("latency not measured")
print("goals: " + ("all met" if not missed else "missed: " + "; ".join(missed)))
sys.exit(1 if missed else 0)
EOF
