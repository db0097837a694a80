#!/usr/bin/env bash
# The capture's speed as a multiple of real time, measured here and now:
#   - 10 minutes of show (42052 frames), the sound to WAV, no frames written
#     (goal: at least 500 times real time), the best of three runs;
#   - 2 minutes of show (8411 frames) to video (goal: at least 10 times), one
#     run, with the cores it kept busy (CPU time of the capture and its
#     encoders over the time it took) and its peak memory: the most that the
#     capture and its encoders held at once, sampled ten times a second, as
#     resident set (shared library pages counted in every process) and as
#     proportional set (shared pages split between the processes), and the
#     capture's own peak.
# Usage: capture-speed.sh BIN_DIR   (the folder of trilldax-capture and zozoro.mod)
# The machine's load is printed with the figures: other work on it slows them.
# Exits 1 when a goal is not met.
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

met=1
report() {
  local what=$1 frames=$2 seconds=$3 goal=$4
  awk -v w="$what" -v n="$frames" -v t="$seconds" -v g="$goal" 'BEGIN {
    show = n * 1796 / 125875; ratio = show / t
    printf "%-30s %6d frames (%5.1f s of show) in %7.3f s: %6.1fx real time (goal %dx: %s)\n",
      w, n, show, t, ratio, g, (ratio >= g ? "met" : "NOT met"); exit !(ratio >= g) }' || met=0
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
best=""
for _ in 1 2 3; do
  t=$(timed 42052 --wav "$work/sound.wav")
  if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
done
report "sound to WAV, no frames:" 42052 "$best" 500

# The video, with GNU time for the CPU time of the capture and its encoders
# and a sampler of the memory of the whole tree.
start=$(now)
/usr/bin/time -f "%U %S %M" -o "$work/time" "$capture" --frames 8411 --video "$work/show.mp4" >/dev/null &
timer=$!
peak_rss=0 peak_pss=0
while kill -0 "$timer" 2>/dev/null; do
  # The capture is the timer's child; the encoders are the capture's.
  pids=$(cat /proc/"$timer"/task/*/children 2>/dev/null || true)
  for p in $pids; do pids="$pids $(cat /proc/"$p"/task/*/children 2>/dev/null || true)"; done
  if [ -n "$pids" ]; then
    read -r rss pss < <(for p in $pids; do cat "/proc/$p/smaps_rollup" 2>/dev/null || true; done |
      awk '/^Rss:/ { r += $2 } /^Pss:/ { p += $2 } END { print r + 0, p + 0 }')
    [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
    [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
  fi
  sleep 0.1
done
wait "$timer"
end=$(now)
t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
report "to video (H.264, AAC):" 8411 "$t" 10
read -r user sys own_peak <"$work/time"
awk -v u="$user" -v s="$sys" -v t="$t" -v r="$peak_rss" -v p="$peak_pss" -v o="$own_peak" 'BEGIN {
  printf "  cores busy: %.1f (%.0f s of CPU in %.1f s)\n", (u + s) / t, u + s, t
  printf "  peak memory of the capture and its encoders: %.0f MB resident, %.0f MB proportional\n", r / 1024, p / 1024
  printf "  the capture process alone (or its largest encoder): %.0f MB resident at most\n", o / 1024 }'
echo "  video file: $(($(stat -c %s "$work/show.mp4") / 1024)) KiB for $(show_seconds 8411) s"
[ "$met" -eq 1 ]
