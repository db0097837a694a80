#!/usr/bin/env bash
# The music as a listener hears it: one pass of the module rendered through
# the show's own path (trilldax-capture --wav: the real show on its virtual
# clock; the music starts after the 401-frame title) and measured by
# bench/music_report.py: loudness, loudness range, true peak, clipping, the
# share of literally repeated bars, the spectrum per octave band and the
# longest note held unchanged. Exits 1 when a goal is missed, 2 for bad
# arguments or a tool that is not installed.
#
# Usage: music-report.sh BIN_DIR [MODULE] [--spectrogram PNG]
#   BIN_DIR  the folder of trilldax-capture and zozoro.mod
#   MODULE   another module to measure in its place (say, an older zozoro.mod)
#   PNG      also write a sox spectrogram of the pass
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin_dir=${1:?usage: music-report.sh BIN_DIR [MODULE] [--spectrogram PNG]}
shift
module=$bin_dir/zozoro.mod
if [ $# -gt 0 ] && [ "$1" != --spectrogram ]; then
  module=$1
  shift
fi
spectrogram=()
if [ $# -gt 0 ]; then
  [ "$1" = --spectrogram ] && [ $# -eq 2 ] || { echo "usage: music-report.sh BIN_DIR [MODULE] [--spectrogram PNG]" >&2; exit 2; }
  spectrogram=(--spectrogram "$(realpath -m "$2")")
fi
source "$here/needs.sh"
need_python_module NumPy numpy
[ ${#spectrogram[@]} -eq 0 ] || need_program SoX sox
analyser=$here/music_report.py
capture=$(realpath "$bin_dir/trilldax-capture")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# trilldax-capture reads zozoro.mod from the current folder first.
cp "$module" "$work/zozoro.mod"
seconds=$("$analyser" seconds "$work/zozoro.mod")
# The title's 401 frames, then one pass and a second to spare, in refreshes
# of 1796/125875 s; the title's sound frames: floor(401 * 3168144 / 5035).
frames=$(awk -v s="$seconds" 'BEGIN { printf "%d", 401 + (s + 1) * 125875 / 1796 + 1 }')
title_sound_frames=$((401 * 3168144 / 5035))
(cd "$work" && "$capture" --frames "$frames" --wav pass.wav >/dev/null)
"$analyser" report "$work/zozoro.mod" "$work/pass.wav" "$title_sound_frames" "$(basename "$module")" "${spectrogram[@]}"
