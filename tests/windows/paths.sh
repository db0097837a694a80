#!/usr/bin/env bash
# Names outside ASCII and the names Windows refuses, for trilldax-capture.exe
# under Wine, against the native capture of the same tree (native.sh).
#
#   paths.sh CASE   with CASE one of
#     user-folder  unpacked in C:\users\Åsa Öberg\Demos\trilldax and started
#                  by its full path from another folder of that user's: the
#                  show finds its music beside the program, and every file it
#                  writes keeps its name, in Swedish or Japanese, byte for byte
#                  the native capture's: the raw frames (--raw Åsa), the PNGs
#                  (--png 日本), the WAV (--wav Åsa.wav) and the assets
#                  (--dump-assets 日本), each renamed into place from its
#                  hidden name; and FFmpeg is handed the video's name as it
#                  was given (--video 日本.mp4, to a stand-in for FFmpeg's
#                  Windows build, tests/windows/ffmpeg_stand_in.c, which
#                  records its command lines)
#     names        names Windows makes no file of (late?.wav, aux.wav, CON)
#                  refused before the show in one line, status 2, nothing
#                  written; a folder named with a separator at its end
#                  (--raw new\, as Tab completion writes it) taken
set -euo pipefail
case_name=${1:?usage: paths.sh CASE}
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
native_dir=$TRILLDAX_BINARY_DIR/native/bin
source "$source_dir/tests/lib/harness.sh"
source "$source_dir/tests/windows/wine.sh"

wine_start
users=$WINEPREFIX/drive_c/users
# The program and its music in a user's folder, as the zip unpacks there.
exe="$users/Åsa Öberg/Demos/trilldax"
mkdir -p "$exe"
cp "$bin_dir/trilldax-capture.exe" "$bin_dir/zozoro.mod" "$exe/"

# windows FOLDER ARGS...: the capture started by its full path from FOLDER
# (under C:\users), its output in FOLDER/stdout and FOLDER/stderr.
windows() {
  local folder=$1
  shift
  (cd "$folder" && "${WINE_RUN[@]}" 'C:\users\Åsa Öberg\Demos\trilldax\trilldax-capture.exe' "$@" \
    >"$folder/stdout" 2>"$folder/stderr")
}
# Every file under a folder with its hash, by name.
hashes() { (cd "$1" && find . -type f ! -name stdout ! -name stderr | LC_ALL=C sort | xargs -d '\n' sha256sum); }
console_of() { sed -E 's/0x[1-9a-f][0-9a-f]*/ADDRESS/' "$1"; }

case "$case_name" in
  user-folder)
    here="$users/Åsa Öberg/Demos/捕獲"
    mkdir -p "$here" "$work/native"
    windows "$here" --frames 450 --raw Åsa --png 日本 --wav Åsa.wav --dump-assets 日本 ||
      fail "the capture failed: $(cat "$here/stderr")"
    [ ! -s "$here/stderr" ] || fail "the capture wrote on stderr: $(cat "$here/stderr")"
    cmp <(console_of "$here/stdout") "$source_dir/tests/lib/show_console.txt" >&2 ||
      fail "the console lines are not the show's (its music not found beside it?)"
    (cd "$work/native" && "$native_dir/trilldax-capture" --frames 450 --raw Åsa --png 日本 --wav Åsa.wav \
      --dump-assets 日本 >/dev/null)
    diff <(hashes "$work/native") <(hashes "$here") >&2 || fail "the files are not the native capture's, by name"
    [ "$(find "$here/Åsa" -name 'frame-*.raw' | wc -l)" -eq 450 ] || fail "not 450 raw frames in Åsa"
    leftover=$(find "$here" -name '.trilldax-capture-*')
    [ -z "$leftover" ] || fail "hidden files left: $leftover"
    echo "the capture from C:\\users\\Åsa Öberg\\Demos\\捕獲 wrote Åsa/, 日本/, Åsa.wav as the native one"

    # FFmpeg's command lines, from the stand-in in its place beside the program.
    cp "$bin_dir/ffmpeg_stand_in.exe" "$exe/ffmpeg.exe"
    cp "$bin_dir/ffmpeg_stand_in.exe" "$exe/ffprobe.exe"
    status=0
    # Named in full, so that the encoders' files (beside it, in a hidden
    # folder) are named so on their command lines too.
    windows "$here" --frames 450 --video 'C:\users\Åsa Öberg\Demos\捕獲\日本.mp4' || status=$?
    [ "$status" -eq 1 ] || fail "status $status with an FFmpeg that ends at once, expected 1"
    grep -q -F 'C:\users\Åsa Öberg\Demos\捕獲\.trilldax-capture-' "$exe/calls.txt" ||
      fail "FFmpeg was not handed the video's folder as it is named: $(cat "$exe/calls.txt" 2>/dev/null)"
    [ ! -e "$here/日本.mp4" ] || fail "a video was put in place"
    echo "FFmpeg was handed the folder C:\\users\\Åsa Öberg\\Demos\\捕獲 by its name"
    ;;
  names)
    here=$work/here
    mkdir "$here"
    refused() {
      local line=$1 status=0
      shift
      windows "$here" --frames 450 "$@" || status=$?
      [ "$status" -eq 2 ] || fail "$*: status $status, expected 2"
      [ "$(cat "$here/stderr")" = "trilldax-capture: $line" ] || fail "$*: the line is: $(cat "$here/stderr")"
      [ ! -s "$here/stdout" ] || fail "$*: the show ran"
      [ -z "$(ls -A "$here" | grep -v -x -e stdout -e stderr)" ] || fail "$*: something was written: $(ls -A "$here")"
    }
    refused '--wav late?.wav: Windows takes no ? in a name' --wav 'late?.wav'
    refused '--wav aux.wav: on Windows aux.wav is the device AUX, not a file' --wav aux.wav
    refused '--raw CON: on Windows CON is the device CON, not a file' --raw CON
    refused '--png frames/nul.png: on Windows nul.png is the device NUL, not a file' --png frames/nul.png
    windows "$here" --frames 450 --raw 'new\' || fail "--raw new\\ failed: $(cat "$here/stderr")"
    [ "$(find "$here/new" -name 'frame-*.raw' | wc -l)" -eq 450 ] || fail "--raw new\\ wrote no 450 frames in new"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok: $case_name"
