# The whole show of the recorded mix (tests/capture/mix-hash.txt: 300 s)
# captured by two builds and compared, every frame and every sample, for the
# tests that hold a build of another architecture or another system against
# the native one (tests/arm64/capture.sh, tests/dist/linux_archive.sh).
# Sourced; needs source_dir, work (a scratch folder) and fail.
#
#   whole_show_compare REFERENCE OTHER WHAT
#       REFERENCE and OTHER: commands (functions) that run a
#       trilldax-capture with the arguments that follow them, its console
#       lines on their stdout and stderr; the output paths are under $work.
#       WHAT names the other side in the lines. The sound is compared byte
#       for byte and with the recorded mix, the frames in spans of 3000 (a
#       span's raw frames are 190 MB on each side).

source "$source_dir/tests/lib/mix_hash.sh"

whole_show_capture() {  # SIDE NAME ARGS...
  local side=$1 name=$2; shift 2
  "$side" "$@" >"$work/$name.out" 2>&1 || fail "the $name capture failed: $(tail -n 5 "$work/$name.out")"
}

whole_show_compare() {
  local reference=$1 other=$2 what=$3 frames span=3000 from to
  frames=$(mix_hash_field frames)
  whole_show_capture "$reference" reference --frames "$frames" --wav "$work/reference.wav"
  whole_show_capture "$other" "$what" --frames "$frames" --wav "$work/other.wav"
  cmp -s "$work/reference.wav" "$work/other.wav" ||
    fail "$what: the sound of $frames frames differs: $(cmp "$work/reference.wav" "$work/other.wav" 2>&1 | head -n 1)"
  [ "$(wav_data_sha256 "$work/other.wav")" = "$(mix_hash_field sha256)" ] ||
    fail "$what: the sound of $frames frames is not the recorded mix (tests/capture/mix-hash.txt)"
  echo "ok: $what: the sound of $frames frames, byte for byte, the recorded mix"
  rm -f "$work/reference.wav" "$work/other.wav"
  for ((from = 0; from < frames; from += span)); do
    to=$((from + span < frames ? from + span : frames))
    rm -rf "$work/reference" "$work/other"
    whole_show_capture "$reference" reference --frames "$to" --from "$from" --raw "$work/reference"
    whole_show_capture "$other" "$what" --frames "$to" --from "$from" --raw "$work/other"
    [ "$(ls "$work/reference" | wc -l)" -eq $((to - from)) ] || fail "the reference wrote not $((to - from)) frames"
    diff -rq "$work/reference" "$work/other" >"$work/diff" ||
      fail "$what: frames $from to $((to - 1)) differ: $(head -n 3 "$work/diff")"
  done
  rm -rf "$work/reference" "$work/other"
  echo "ok: $what: all $frames frames, byte for byte"
}
