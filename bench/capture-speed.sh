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
#
#   capture-speed.sh BIN_DIR
#   capture-speed.sh BIN_DIR --against OTHER_BIN_DIR [ROUNDS]
#
# BIN_DIR is the folder of trilldax-capture and zozoro.mod. With --against,
# the WAV capture of BIN_DIR and of another build (an older commit's, say)
# run in turn, ROUNDS times each (default 7), so that a change in the
# machine's load falls on both alike; both play BIN_DIR's zozoro.mod, so only
# the code differs. It prints each build's best and median and their ratio,
# and whether both gave the same sound and the same frames (a stretch of the
# main show as raw frames); then the default video the same way, in turn,
# (ROUNDS + 1) / 2 times each (each the 2 minutes below), with the ratio of
# the medians; a goal is missed when BIN_DIR's median is more than 5 %
# slower. Then the video for BIN_DIR alone with its cores and memory, and the
# other formats' speed (the lossless master, the upload form, 60 Hz, the two
# clips), once each.
# The machine's load is printed with the figures: other work on it slows them.
# Exits 1 when a goal is not met or the two builds' outputs differ, 2 for bad
# arguments or a tool that is not installed (ffmpeg, GNU time).
set -euo pipefail
usage="usage: capture-speed.sh BIN_DIR [--against OTHER_BIN_DIR [ROUNDS]]"
bin_dir=${1:?$usage}
against=""
rounds=7
if [ $# -gt 1 ]; then
  [ "$2" = --against ] && [ $# -ge 3 ] && [ $# -le 4 ] || { echo "capture-speed: $usage" >&2; exit 2; }
  against=$3
  rounds=${4:-7}
  [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "capture-speed: ROUNDS must be a whole number from 1 ($usage)" >&2; exit 2; }
fi
for dir in "$bin_dir" ${against:+"$against"}; do
  [ -x "$dir/trilldax-capture" ] || { echo "capture-speed: no trilldax-capture in $dir" >&2; exit 2; }
done
source "$(dirname "$0")/needs.sh"
need_program ffmpeg ffmpeg
need_program ffprobe ffprobe
need_program "GNU time" /usr/bin/time
bin_dir=$(cd "$bin_dir" && pwd)
[ -z "$against" ] || against=$(cd "$against" && pwd)
capture=$bin_dir/trilldax-capture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The module of BIN_DIR, read from the current folder first by both builds.
cp "$bin_dir/zozoro.mod" "$work/zozoro.mod"
cd "$work"

now() { date +%s.%N; }
# seconds of show in N frames: N * 1796 / 125875
show_seconds() { awk -v n="$1" 'BEGIN { printf "%.1f", n * 1796 / 125875 }'; }

# Runs trilldax-capture $1 for $2 frames with the rest as arguments; prints
# the seconds it took.
timed() {
  local program=$1 frames=$2
  shift 2
  local start end
  start=$(now)
  "$program" --frames "$frames" "$@" >/dev/null
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

met=1
report() {
  local what=$1 frames=$2 seconds=$3 goal=$4
  awk -v w="$what" -v n="$frames" -v t="$seconds" -v g="$goal" 'BEGIN {
    show = n * 1796 / 125875; ratio = show / t
    printf "%-30s %6d frames (%5.1f s of show) in %7.3f s: %6.1fx real time (goal %dx: %s)\n",
      w, n, show, t, ratio, g, (ratio >= g ? "met" : "NOT met"); exit !(ratio >= g) }' || met=0
}

# The best and the median of the seconds in file $1, one a line.
best_of() { sort -g "$1" | head -n 1; }
median_of() { sort -g "$1" | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
if [ -z "$against" ]; then
  for _ in 1 2 3; do timed "$capture" 42052 --wav "$work/sound.wav" >>"$work/times"; done
  report "sound to WAV, no frames:" 42052 "$(best_of "$work/times")" 500
else
  # in_turn NAME COUNT FRAMES ARGS...: both builds in turn, COUNT times each,
  # the times in $work/NAME.this and $work/NAME.other; OUT in ARGS is each
  # build's output (this or other).
  in_turn() {
    local name=$1 count=$2 frames=$3 i
    shift 3
    : >"$work/$name.this" && : >"$work/$name.other"
    for ((i = 0; i < count; i++)); do
      timed "$capture" "$frames" "${@//OUT/this}" >>"$work/$name.this"
      timed "$against/trilldax-capture" "$frames" "${@//OUT/other}" >>"$work/$name.other"
    done
  }
  # side_by_side NAME FRAMES WHAT: each build's best and median, and the
  # ratio of the medians; a goal missed where this build's is more than 5 %
  # slower.
  side_by_side() {
    local name=$1 frames=$2 what=$3 which n
    n=$(wc -l <"$work/$name.this")
    for which in this other; do
      awk -v w="$what, $([ $which = this ] && echo "$bin_dir" || echo "$against")" -v f="$frames" -v n="$n" \
        -v b="$(best_of "$work/$name.$which")" -v m="$(median_of "$work/$name.$which")" 'BEGIN {
        show = f * 1796 / 125875
        printf "  %s: best %.3f s (%.1fx), median %.3f s (%.1fx) of %d\n", w, b, show / b, m, show / m, n }'
    done
    awk -v w="$what" -v a="$(median_of "$work/$name.this")" -v b="$(median_of "$work/$name.other")" 'BEGIN {
      r = a / b; printf "  %s, medians: this build takes %.3f times the other'"'"'s time (goal at most 1.05: %s)\n",
        w, r, (r <= 1.05 ? "met" : "NOT met"); exit !(r <= 1.05) }' || met=0
  }
  in_turn times "$rounds" 42052 --wav "$work/OUT.wav"
  side_by_side times 42052 "sound to WAV"
  report "sound to WAV, no frames:" 42052 "$(best_of "$work/times.this")" 500
  if cmp -s "$work/this.wav" "$work/other.wav"; then echo "  the same sound: yes"; else echo "  the same sound: NO"; met=0; fi
  # 200 frames after the first flash (frame 401 + 1806) and its flag change.
  "$capture" --frames 2400 --from 2200 --raw "$work/this-frames" >/dev/null
  "$against/trilldax-capture" --frames 2400 --from 2200 --raw "$work/other-frames" >/dev/null
  if diff -r "$work/this-frames" "$work/other-frames" >/dev/null; then echo "  the same frames 2200-2399: yes"
  else echo "  the same frames 2200-2399: NO"; met=0; fi
  rm -rf "$work/this-frames" "$work/other-frames" "$work/this.wav" "$work/other.wav"
  in_turn video $(((rounds + 1) / 2)) 8411 --video "$work/OUT.mp4"
  side_by_side video 8411 "video"
  rm -f "$work/this.mp4" "$work/other.mp4"
fi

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
rm -f "$work/show.mp4"

# The other formats, once each: 2 minutes, or 10 s for the clips.
for format in "the lossless master (.mkv):8411:--video $work/f.mkv" \
  "the upload form (3200 x 2400):8411:--video $work/f.mp4 --video-size upload" \
  "60 Hz:8411:--video $work/f.mp4 --video-rate 60" \
  "a clip, animated WebP:2900:--from 2200 --clip $work/f.webp" \
  "a clip, APNG:2900:--from 2200 --clip $work/f.apng"; do
  IFS=: read -r what frames args <<<"$format"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  t=$(timed "$capture" "$frames" $args)
  from=$(sed -nE 's/.*--from ([0-9]+).*/\1/p' <<<"$args")
  kept=$((frames - ${from:-0}))
  file=$(ls "$work"/f.* | head -n 1)
  awk -v w="$what" -v n="$kept" -v t="$t" -v b="$(stat -c %s "$file")" 'BEGIN {
    show = n * 1796 / 125875
    printf "%-30s %6d frames (%5.1f s of show) in %7.3f s: %6.1fx real time, %d KiB\n", w, n, show, t, show / t, b / 1024 }'
  rm -f "$work"/f.*
done
[ "$met" -eq 1 ]
