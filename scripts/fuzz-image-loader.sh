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
source "$root/scripts/fuzz-common.sh"

fuzz_build fuzz_image_loader
fuzz_folders image_loader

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

# The target writes two small files per input into its own TMPDIR.
# -close_fd_mask=1: the loader's console lines (256 per input) go nowhere.
fuzz_run "image loader" fuzz_image_loader -close_fd_mask=1
