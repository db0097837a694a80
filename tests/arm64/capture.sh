#!/usr/bin/env bash
# trilldax-capture for arm64 under qemu-user against the x86-64
# trilldax-capture built from the same tree (tests/windows/native.sh): the
# whole show of the recorded mix (tests/capture/mix-hash.txt: 300 s), every
# frame and every sample byte for byte the same, and the sound that mix.
#
#   capture.sh EMULATOR...   the command that runs an arm64 program here
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: capture.sh EMULATOR..." >&2; exit 2; }
emulator=("$@")
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
native_dir=$TRILLDAX_BINARY_DIR/native/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
source "$source_dir/tests/lib/mix_hash.sh"
frames=$(mix_hash_field frames)

# SIDE ARGS...: that side's capture, its lines kept beside its outputs.
native() { (cd "$native_dir" && ./trilldax-capture "$@") >"$work/native.out" 2>&1 ||
  fail "the x86-64 capture failed: $(cat "$work/native.out")"; }
arm64() { (cd "$bin_dir" && "${emulator[@]}" ./trilldax-capture "$@") >"$work/arm64.out" 2>&1 ||
  fail "the arm64 capture failed: $(cat "$work/arm64.out")"; }

for side in native arm64; do
  "$side" --frames "$frames" --wav "$work/$side.wav"
done
cmp -s "$work/native.wav" "$work/arm64.wav" ||
  fail "the sound of $frames frames differs: $(cmp "$work/native.wav" "$work/arm64.wav" 2>&1 | head -n 1)"
[ "$(wav_data_sha256 "$work/arm64.wav")" = "$(mix_hash_field sha256)" ] ||
  fail "the sound of $frames frames is not the recorded mix (tests/capture/mix-hash.txt)"
echo "ok: the sound of $frames frames, byte for byte, the recorded mix"

# The frames in spans (a whole span's raw frames are 190 MB on each side).
span=3000
for ((from = 0; from < frames; from += span)); do
  to=$((from + span < frames ? from + span : frames))
  for side in native arm64; do
    rm -rf "$work/$side"
    "$side" --frames "$to" --from "$from" --raw "$work/$side"
  done
  [ "$(ls "$work/native" | wc -l)" -eq $((to - from)) ] || fail "the x86-64 capture wrote not $((to - from)) frames"
  diff -rq "$work/native" "$work/arm64" >"$work/diff" ||
    fail "frames $from to $((to - 1)) differ: $(head -n 3 "$work/diff")"
done
echo "ok: all $frames frames, byte for byte"
