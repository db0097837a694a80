#!/usr/bin/env bash
# zozoro.mod as two peer players from Debian read it: openmpt123 --info and
# xmp --load-only must see a 4-channel ProTracker M.K. module without a
# warning, and the length of one pass that each renders must agree with the
# writer's own count from the score (speed, tempo and rows) within 0.2 s.
set -euo pipefail
module="$TRILLDAX_BINARY_DIR/bin/zozoro.mod"
score="$TRILLDAX_SOURCE_DIR/music/zozoro.score"
source "$TRILLDAX_SOURCE_DIR/tests/lib/harness.sh"
keep_going=1

ours=$("$TRILLDAX_BINARY_DIR/music/trilldax-modwriter" --length "$score")
echo "writer: one pass $ours s"

# openmpt123 --info: type, channels, duration (mm:ss.mmm), and nothing on
# stderr (its warnings go there).
openmpt123 --info "$module" >"$work/openmpt.txt" 2>"$work/openmpt.err" || fail "openmpt123 exit status $?"
grep -q '^Type\.*: mod (ProTracker MOD (M.K.))' "$work/openmpt.txt" || fail "openmpt123 type: $(grep '^Type' "$work/openmpt.txt")"
grep -q '^Channels\.*: 4$' "$work/openmpt.txt" || fail "openmpt123 channels: $(grep '^Channels' "$work/openmpt.txt")"
[ ! -s "$work/openmpt.err" ] || fail "openmpt123 warned: $(cat "$work/openmpt.err")"
grep -qi 'warning' "$work/openmpt.txt" && fail "openmpt123 warned: $(grep -i warning "$work/openmpt.txt")"
openmpt=$(sed -n 's/^Duration\.*: \([0-9]*\):\([0-9.]*\)$/\1 \2/p' "$work/openmpt.txt" | awk '{printf "%.3f", $1 * 60 + $2}')
echo "openmpt123: one pass $openmpt s"

# xmp --load-only: type and channels; the length from a render of one pass
# to a file (its --info line is rounded to whole seconds).
xmp --load-only "$module" >"$work/xmp.txt" 2>&1 || fail "xmp exit status $?"
grep -q '^Module type *: Protracker M.K.' "$work/xmp.txt" || fail "xmp type: $(grep '^Module type' "$work/xmp.txt")"
grep -q '^Channels *: 4 ' "$work/xmp.txt" || fail "xmp channels: $(grep '^Channels' "$work/xmp.txt")"
grep -qi 'warn\|error\|unknown' "$work/xmp.txt" && fail "xmp warned: $(grep -i 'warn\|error\|unknown' "$work/xmp.txt")"
xmp --quiet -o "$work/xmp.wav" "$module" >/dev/null 2>&1 || fail "xmp render"
xmp_seconds=$(soxi -D "$work/xmp.wav" 2>/dev/null)
echo "xmp: one pass $xmp_seconds s"

for peer in "openmpt123 $openmpt" "xmp $xmp_seconds"; do
  set -- $peer
  awk -v a="$2" -v b="$ours" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && d <= 0.2) }' ||
    fail "$1 says $2 s, the writer $ours s"
done

# Two to three minutes, as the show's soundtrack should be.
awk -v s="$ours" 'BEGIN { exit !(s >= 120 && s <= 180) }' || fail "one pass of $ours s is not two to three minutes"
[ "$failures" -eq 0 ]
