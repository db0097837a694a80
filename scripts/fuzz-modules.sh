#!/usr/bin/env bash
# Fuzzes the show's module load and playback (libmikmod's MOD reader and
# player, as the show calls them) for a bounded time with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, and says how many inputs
# it tried.
#
#   scripts/fuzz-modules.sh [seconds]      (default 60)
#
# Builds in build/fuzz with clang. The corpus, seeded with our zozoro.mod and
# a few cuts of it, is kept in build/fuzz/corpus/modules between runs; a
# failing input is written to build/fuzz/artifacts/ and the script exits
# non-zero. Reproduce one with
#   build/fuzz/bin/fuzz_modules build/fuzz/artifacts/<file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build/fuzz"

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRILLDAX_FUZZ=ON -DTRILLDAX_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_modules zozoro_mod >/dev/null

corpus="$build/corpus/modules"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
module="$build/bin/zozoro.mod"
cp "$module" "$corpus/seed-whole"
# Cut inside the header, after the patterns, inside the samples.
for bytes in 600 1084 4000 20000; do head -c "$bytes" "$module" >"$corpus/seed-cut-$bytes"; done

# The target writes its input as zozoro.mod into a folder of its own under
# TMPDIR: memory-backed where there is one. It goes away with the script.
parent=/dev/shm
[ -d "$parent" ] && [ -w "$parent" ] || parent=${TMPDIR:-/tmp}
work=$(mktemp -d -p "$parent" trilldax-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
log="$work/log"
status=0
# A module may ask for up to 31 samples of 128 KiB and 128 patterns: well
# inside libFuzzer's memory limit. -timeout: a hang is a finding too.
TMPDIR="$work" "$build/bin/fuzz_modules" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -max_len=300000 -artifact_prefix="$artifacts/" "$corpus" 2>"$log" || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "module fuzz: FAULT after ${runs:-?} inputs; the input is in $artifacts" >&2
  exit 1
fi
corpus_size=$(find "$corpus" -type f | wc -l)
echo "module fuzz: ${runs} inputs in ${seconds} s, no faults; corpus ${corpus_size} inputs"
