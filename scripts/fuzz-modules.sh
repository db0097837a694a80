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
source "$root/scripts/fuzz-common.sh"

fuzz_build fuzz_modules zozoro_mod
fuzz_folders modules
module="$build/bin/zozoro.mod"
cp "$module" "$corpus/seed-whole"
# Cut inside the header, after the patterns, inside the samples.
for bytes in 600 1084 4000 20000; do head -c "$bytes" "$module" >"$corpus/seed-cut-$bytes"; done

# The target writes its input as zozoro.mod into its own TMPDIR. A module may
# ask for up to 31 samples of 128 KiB and 128 patterns: well inside
# libFuzzer's memory limit. -timeout: a hang is a finding too.
fuzz_run module fuzz_modules -timeout=10 -max_len=300000
