#!/usr/bin/env bash
# The capture's speed as a multiple of real time, measured here and now:
#   - 10 minutes of show (42052 frames), the sound to WAV, no frames written
#     (goal: at least 500 times real time), the best of three runs;
#   - 2 minutes of show (8411 frames) to video (goal: at least 10 times), one run.
# Usage: capture-speed.sh BIN_DIR   (the folder of trilldax-capture and zozoro.mod)
# The machine's load is printed with the figures: other work on it slows them.
set -euo pipefail
bin_dir=${1:?usage: capture-speed.sh BIN_DIR}
capture=$bin_dir/trilldax-capture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# seconds of show in N frames: N * 1796 / 125875
show_seconds() { awk -v n="$1" 'BEGIN { printf "%.1f", n * 1796 / 125875 }'; }

# Runs the capture of $1 frames with the rest as arguments; prints the seconds it took.
timed() {
  local frames=$1
  shift
  local start end
  start=$(now)
  "$capture" --frames "$frames" "$@" >/dev/null
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

report() {
  local what=$1 frames=$2 seconds=$3 goal=$4
  awk -v w="$what" -v n="$frames" -v t="$seconds" -v g="$goal" 'BEGIN {
    show = n * 1796 / 125875; ratio = show / t
    printf "%-34s %6d frames (%5.1f s of show) in %7.3f s: %7.1fx real time (goal %dx: %s)\n",
      w, n, show, t, ratio, g, (ratio >= g ? "met" : "NOT met") }'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
best=""
for _ in 1 2 3; do
  t=$(timed 42052 --wav "$work/sound.wav")
  if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
done
report "sound to WAV, no frames:" 42052 "$best" 500
t=$(timed 8411 --video "$work/show.mp4")
report "to video (H.264 1600x1200, AAC):" 8411 "$t" 10
echo "video file: $(($(stat -c %s "$work/show.mp4") / 1024)) KiB for $(show_seconds 8411) s"
