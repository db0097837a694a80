#!/usr/bin/env bash
# Soak of trilldax-capture: one hour of show (252311 frames) with the sound to
# WAV, through the AddressSanitizer + UndefinedBehaviorSanitizer build, beside
# one minute (4206 frames) of the same for comparison. Passes when
#   - neither run reports anything from a sanitizer and both end with status 0,
#   - the hour's peak memory (maximum resident set, /usr/bin/time -v) is no
#     higher than the minute's: nothing grows with the length of a capture,
#   - each WAV holds exactly floor(N * 3168144 / 5035) sample frames.
#
# Usage: scripts/soak-capture.sh [BUILD_DIR]
#   BUILD_DIR defaults to build/soak-asan in the source tree; it is configured
#   with -DTRILLDAX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug and trilldax-capture
#   is built in it first.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/soak-asan}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DTRILLDAX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
grep -q '^TRILLDAX_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" || {
  echo "soak-capture: $build_dir is not a sanitizer build (TRILLDAX_SANITIZE=ON)" >&2
  exit 2
}
cmake --build "$build_dir" --target trilldax-capture >/dev/null
capture=$build_dir/bin/trilldax-capture

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The show's start-up allocations are never released, by design.
export LSAN_OPTIONS="suppressions=$source_dir/tests/lib/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=0
declare -A rss

soak() {
  local name=$1 frames=$2
  local start end status=0
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/$name.time" "$capture" --frames "$frames" --wav "$work/$name.wav" \
    >"$work/$name.stdout" 2>"$work/$name.stderr" || status=$?
  end=$(date +%s.%N)
  rss[$name]=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/$name.time")
  local expected=$((frames * 3168144 / 5035)) size data
  size=$(stat -c %s "$work/$name.wav" 2>/dev/null || echo 0)
  data=$(od -An -t u4 -j 40 -N 4 "$work/$name.wav" 2>/dev/null | tr -d ' ')
  printf '%-7s %6d frames: status %d, %6.1f s, max RSS %s KiB, WAV %d sample frames (expected %d)\n' \
    "$name" "$frames" "$status" "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" "${rss[$name]}" \
    $(((size - 44) / 4)) "$expected"
  if [ "$status" -ne 0 ]; then echo "  FAIL: exit status $status" >&2; failed=1; fi
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: ' "$work/$name.stderr"; then
    echo "  FAIL: sanitizer report:" >&2
    head -n 40 "$work/$name.stderr" >&2
    failed=1
  fi
  if [ "$size" -ne $((44 + expected * 4)) ] || [ "${data:-0}" -ne $((expected * 4)) ]; then
    echo "  FAIL: the WAV is not exact to the sample" >&2
    failed=1
  fi
}

soak minute 4206
soak hour 252311
if [ "${rss[hour]}" -gt "${rss[minute]}" ]; then
  echo "FAIL: peak memory for an hour (${rss[hour]} KiB) above that for a minute (${rss[minute]} KiB)" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "soak-capture: passed" || echo "soak-capture: FAILED" >&2
exit "$failed"
