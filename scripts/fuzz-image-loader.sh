#!/usr/bin/env bash
# Fuzzes the image-file loader for a bounded time with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and says how many inputs it tried.
#
#   scripts/fuzz-image-loader.sh [seconds]      (default 60)
#
# Builds in build/fuzz with clang. The corpus is kept in build/fuzz/corpus/
# image_loader between runs; a failing input is written to build/fuzz/artifacts/
# and the script exits non-zero. Reproduce one with
#   build/fuzz/bin/fuzz_image_loader build/fuzz/artifacts/<file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build/fuzz"

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRILLDAX_FUZZ=ON -DTRILLDAX_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_image_loader >/dev/null

corpus="$build/corpus/image_loader"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"

# Seeds: u16 length of the image file, the image file, then the palette file.
seed() {  # name, image file bytes (printf escapes), palette length
  local name=$1 image=$2 palette=$3 length
  length=$(printf "$image" | wc -c)
  { printf "\\x$(printf %02x $((length & 255)))\\x$(printf %02x $((length >> 8)))"
    printf "$image"
    head -c "$palette" /dev/zero | tr '\0' '\077'; } >"$corpus/seed-$name"
}
seed exact '\x03\x00\x02\x00\x01\x0d\x0a\x1a\x00\x3f' 768
seed short-image '\x03\x00\x02\x00\x09' 768
seed short-palette '\x01\x00\x01\x00\x2a' 100
seed header-only '\x02\x01' 768

# The target writes two small files per input into its own folder under
# TMPDIR: a memory-backed folder, where there is one, makes that about twice
# as fast. The folder goes away with the script, even after a fault.
parent=/dev/shm
[ -d "$parent" ] && [ -w "$parent" ] || parent=${TMPDIR:-/tmp}
work=$(mktemp -d -p "$parent" trilldax-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
log="$work/log"
status=0
# -close_fd_mask=1: the loader's console lines (256 per input) go nowhere.
TMPDIR="$work" "$build/bin/fuzz_image_loader" -max_total_time="$seconds" -close_fd_mask=1 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" 2>"$log" || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "image loader fuzz: FAULT after ${runs:-?} inputs; the input is in $artifacts" >&2
  exit 1
fi
corpus_size=$(find "$corpus" -type f | wc -l)
echo "image loader fuzz: ${runs} inputs in ${seconds} s, no faults; corpus ${corpus_size} inputs"
