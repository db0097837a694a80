#!/usr/bin/env bash
# trilldax-capture.exe under Wine against the native trilldax-capture built
# from the same tree (native.sh).
#
#   capture.sh CASE   with CASE one of
#     outputs    2400 frames (the title, the main show's flash and the flag's
#                switch under it, and the colours' return) as raw frames,
#                PNGs and a WAV: every file byte for byte the native one's,
#                and the console lines as on Linux
#     ctrl-c     started from a console (cmd /c), Ctrl+C during the main show
#                ends it the normal way: status 130, one line that says how
#                far it came, the frames up to there and their sound exactly
#                as the native capture of that many frames writes them
#     no-ffmpeg  --video where no ffmpeg.exe is to be had: one line on stderr
#                that says so, status 2, nothing written
#     mix        the sound of 300 s of the main show is, to the sample, the
#                mix recorded in tests/capture/mix-hash.txt
set -euo pipefail
case_name=${1:?usage: capture.sh CASE}
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
native_dir=$TRILLDAX_BINARY_DIR/native/bin
source "$source_dir/tests/lib/harness.sh"
source "$source_dir/tests/windows/wine.sh"

wine_start
# The program and its music, as the zip unpacks.
mkdir "$work/exe"
cp "$bin_dir/trilldax-capture.exe" "$bin_dir/zozoro.mod" "$work/exe/"

# native ARGS...: the native capture, outputs under $work/native.
native() { (cd "$native_dir" && ./trilldax-capture "$@"); }
# windows ARGS...: the Windows capture the same way, under $work/windows.
windows() { (cd "$work/exe" && "${WINE_RUN[@]}" trilldax-capture.exe "$@"); }

# Every file under a folder with its hash, by name.
hashes() { (cd "$1" && find . -type f | sort | xargs sha256sum); }

# The console lines with each address as ADDRESS.
console_of() { sed -E 's/0x[1-9a-f][0-9a-f]*/ADDRESS/' "$1"; }

case "$case_name" in
  outputs)
    for side in native windows; do
      mkdir "$work/$side"
      "$side" --frames 2400 --raw "$work/$side/raw" --png "$work/$side/png" --wav "$work/$side/sound.wav" \
        >"$work/$side.stdout" 2>"$work/$side.stderr" || fail "the $side capture failed: $(cat "$work/$side.stderr")"
      [ ! -s "$work/$side.stderr" ] || fail "the $side capture wrote on stderr: $(cat "$work/$side.stderr")"
    done
    hashes "$work/native" >"$work/native.sums"
    hashes "$work/windows" >"$work/windows.sums"
    [ "$(grep -c '/raw/frame-' "$work/native.sums")" -eq 2400 ] || fail "the native capture wrote no 2400 raw frames"
    diff "$work/native.sums" "$work/windows.sums" >&2 || fail "files differ from the native capture's"
    echo "2400 raw frames, 2400 PNGs and the WAV byte for byte the native capture's:"
    sha256sum "$work/windows/sound.wav" | cut -c1-16
    sort "$work/windows.sums" | cut -c1-64 | sha256sum | cut -c1-16
    grep -q $'\r' "$work/windows.stdout" && fail "a carriage return in the console lines"
    cmp <(console_of "$work/native.stdout") <(console_of "$work/windows.stdout") >&2 ||
      fail "the console lines differ from the native capture's"
    ;;
  ctrl-c)
    mkdir "$work/windows"
    (cd "$work/exe" && exec "${WINE_RUN[@]}" cmd /c trilldax-capture.exe --frames 200000 \
      --raw 'Z:'"$work/windows/raw" --wav 'Z:'"$work/windows/sound.wav") >"$work/windows.stdout" 2>"$work/windows.stderr" &
    pid=$!
    # Into the main show, then Ctrl+C: SIGINT to the capture's own process
    # (this prefix's), which Wine turns into its console's Ctrl+C event.
    for _ in $(seq 600); do [ -e "$work/windows/raw/frame-000500.raw" ] && break; sleep 0.05; done
    [ -e "$work/windows/raw/frame-000500.raw" ] || fail "the capture did not reach frame 500"
    capture=""
    for p in $(pgrep -f 'trilldax-capture\.exe' || true); do
      tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && capture=$p
    done
    [ -n "$capture" ] || fail "the capture's process was not found"
    kill -INT "$capture"
    status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 130 ] || fail "status $status, expected 130: $(cat "$work/windows.stderr")"
    shown=$(sed -nE 's/^trilldax-capture: stopped after ([0-9]+) frames by Ctrl\+C; the outputs hold what was captured$/\1/p' \
      "$work/windows.stderr")
    [ -n "$shown" ] || fail "no line of how far it came: $(cat "$work/windows.stderr")"
    [ "$shown" -gt 401 ] || fail "stopped after $shown frames, within the title"
    [ "$(tail -n 1 "$work/windows.stdout")" = "$(tail -n 1 "$source_dir/tests/lib/show_console.txt")" ] ||
      fail "the show did not end normally"
    mkdir "$work/native"
    native --frames "$shown" --raw "$work/native/raw" --wav "$work/native/sound.wav" >/dev/null
    diff <(hashes "$work/native") <(hashes "$work/windows") >&2 ||
      fail "stopped after $shown frames, the outputs are not the native capture's of $shown frames"
    echo "stopped after $shown frames by Ctrl+C, the outputs those of the native capture of $shown frames"
    ;;
  no-ffmpeg)
    status=0
    # Wine's own PATH (its system folders) and the program's folder hold no ffmpeg.exe.
    windows --frames 450 --video 'Z:'"$work/v.mp4" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -eq 2 ] || fail "status $status, expected 2"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected one line on stderr: $(cat "$work/stderr")"
    grep -q '^trilldax-capture: --video needs ffmpeg.exe and ffprobe.exe, and they are neither beside trilldax-capture.exe nor on the PATH' \
      "$work/stderr" || fail "the line does not say what is missing: $(cat "$work/stderr")"
    [ ! -s "$work/stdout" ] || fail "the show ran"
    [ -z "$(ls -A "$work" | grep -v -e '^exe$' -e '^stdout$' -e '^stderr$')" ] || fail "something was written: $(ls -A "$work")"
    ;;
  mix)
    source "$source_dir/tests/lib/mix_hash.sh"
    frames=$(mix_hash_field frames)
    windows --frames "$frames" --wav "$work/mix.wav" >"$work/stdout" 2>"$work/stderr" ||
      fail "the capture failed: $(cat "$work/stderr")"
    got=$(wav_data_sha256 "$work/mix.wav")
    [ "$got" = "$(mix_hash_field sha256)" ] ||
      fail "the sound of $frames frames is not the recorded mix (tests/capture/mix-hash.txt): sha256 $got"
    echo "the sound of $frames frames is the recorded mix"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok: $case_name"
