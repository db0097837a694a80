#!/usr/bin/env bash
# trilldax-capture, the real executable, run as a user would.
#
#   capture.sh CASE   with CASE one of
#     frames      two captures of the same frames are byte-identical (raw,
#                 PNG, WAV); --from F gives exactly frames F and later, the
#                 same bytes as the full capture, and the WAV from frame F's
#                 first sample; a raw frame decodes to the RGB of its PNG;
#                 nothing on stderr when it is not a terminal
#     title       --frames 401 ends the show during the title: 401 frames, the
#                 console lines, a WAV of silence exactly 401 frames long
#     wav         the WAV's header and length exact to the sample for 401,
#                 10000 and 100000 frames; silence for the title, sound after;
#                 a name that is a link makes the file it points to
#     assets      --dump-assets writes the four items at their stored sizes
#     errors      bad arguments and bad outputs (a folder where a file should
#                 go, a missing folder, one that takes no files, numbers that
#                 are not decimal or too large, two outputs naming one file,
#                 directly or through a link): one line on
#                 stderr, status 2, the show not run; a missing zozoro.mod:
#                 the show's line, status 1, and an earlier WAV of that name
#                 as it was
#     video       --video: H.264 High 4:2:0 1280 x 1200 shown 4:3, tagged
#                 BT.709 limited range, at 125875/1796 frames a second, every
#                 frame at exactly its time, a key frame every 70 frames, AAC
#                 sound as long as the pictures; frames decoded as players
#                 decode them match the captured frames (PSNR per channel);
#                 --video-size 1600x1200 and 1920x1080, --video-chroma 444
#     video-fail  a video is whole or not there: a segment lost before the
#                 join (ffmpeg's concat reader would skip it) and a segment
#                 that holds too few frames fail the capture with ffmpeg's
#                 words or the count, status 1, and leave an earlier file of
#                 the name as it was; a segment encoder killed mid-capture is
#                 reported with its status; no private folder is left
#     interrupt   SIGTERM mid-capture: status 130, the WAV complete to the
#                 sample for the frames it says were shown; SIGHUP, SIGQUIT,
#                 SIGTERM to a video capture and Ctrl+C to its process group:
#                 status 130, a video of exactly the frames shown, the
#                 encoders ended, the private folder gone
#     full-disk   outputs that do not fit a small tmpfs: refused before the
#                 show with what they need and what is free; outputs on one
#                 that something else fills during the capture: status 1, ffmpeg's
#                 own words, every file left says what it holds (a WAV's
#                 header, whole frame files), an earlier file of the name as
#                 it was, and the outputs elsewhere completed on their own; a
#                 read-only folder refused before the show. Needs the right
#                 to mount (skipped, status 77, without it)
#     pipe        --wav - streams the WAV (the header of a stream of unknown
#                 length) to stdout, the show's lines to stderr, every sample
#                 read by ffmpeg; a FIFO read by sox the same; a reader that
#                 closes early: one line, status 1
#     stop        SIGTERM and Ctrl+C stop a video capture within 2 s whatever
#                 its encoders do (a fake ffmpeg that takes nothing, real ones
#                 stopped with SIGSTOP): status 130, the video dropped, the WAV
#                 beside it complete, no process, hidden file or folder left
#     stall       an encoder that takes nothing for 60 s: one line, status 1,
#                 nothing left
#     memory      encoder lanes sized by the memory: in a memory cgroup (v1) of
#                 its own under a 1 GiB limit, a 3200 x 2400 video takes the
#                 lanes that fit and ends whole; under 512 MiB an 8192 x 8192
#                 one is refused in one line, status 2 (skipped, status 77,
#                 where no cgroup can be made)
#     formats     the lossless master's frames are the PNG frames and its
#                 sound the WAV; at 60 Hz each frame is the one on screen at
#                 its time; the upload form's size and shape; the clips'
#                 frames each start within 1 ms of their time, and the APNG's
#                 are the captured frames
#     progress    on a terminal a progress line on stderr
#     window      a title frame captured equals the same frame in the real
#                 window under Xvfb (see compare_window below)
#     mix         the sound of 300 s of the main show is, to the sample, the
#                 mix recorded in tests/capture/mix-hash.txt
#
# Run by ctest from <build>; TRILLDAX_SOURCE_DIR and TRILLDAX_BINARY_DIR come
# from tests/CMakeLists.txt.
set -euo pipefail
case_name=${1:?usage: capture.sh CASE}
# The full-disk case mounts small file systems: in a mount namespace of its
# own where one can be made, so that they go with it however it ends.
if [ "$case_name" = full-disk ] && [ "${TRILLDAX_IN_MOUNT_NS:-}" != 1 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private env TRILLDAX_IN_MOUNT_NS=1 bash "$0" "$@"
fi
source_dir=${TRILLDAX_SOURCE_DIR:?}
bin_dir=${TRILLDAX_BINARY_DIR:?}/bin
capture=$bin_dir/trilldax-capture
check=$bin_dir/capture_check
convert=/usr/bin/convert

source "$source_dir/tests/lib/harness.sh"
pids=()
mounts=()
cgroups=()
on_exit() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  # A group goes once the last of its processes (an encoder ending) has.
  for g in "${cgroups[@]}"; do
    for _ in $(seq 50); do
      xargs -r kill -KILL <"$g/cgroup.procs" 2>/dev/null || true
      rmdir "$g" 2>/dev/null && break
      sleep 0.1
    done
  done
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
}
cd "$work"  # no zozoro.mod here: the tool finds it beside itself

show_output() {
  for f in "$work"/*.stderr; do [ -s "$f" ] && { echo "--- $f:"; head -n 20 "$f"; }; done
  return 0
}

# Sample frames of sound after N presents: floor(N * 3168144 / 5035).
sound_frames() { echo $(($1 * 3168144 / 5035)); }
# A little-endian unsigned field of $3 bytes at offset $2 of file $1.
field() { od -An -t u"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

# Checks a WAV: 44100 Hz, 16-bit, stereo PCM, a 44-byte header, holding
# exactly $2 sample frames.
check_wav() {
  local file=$1 frames=$2
  [ -f "$file" ] || fail "$file not written"
  [ "$(head -c 4 "$file")" = RIFF ] && [ "$(dd if="$file" bs=1 skip=8 count=8 2>/dev/null)" = "WAVEfmt " ] ||
    fail "$file is not a WAV file"
  [ "$(field "$file" 20 2)" -eq 1 ] || fail "$file: not PCM"
  [ "$(field "$file" 22 2)" -eq 2 ] || fail "$file: not stereo"
  [ "$(field "$file" 24 4)" -eq 44100 ] || fail "$file: not 44100 Hz"
  [ "$(field "$file" 34 2)" -eq 16 ] || fail "$file: not 16-bit"
  local data size
  data=$(field "$file" 40 4)
  size=$(stat -c %s "$file")
  [ "$data" -eq $((frames * 4)) ] || fail "$file: data chunk $data bytes, expected $((frames * 4)) ($frames sample frames)"
  [ "$size" -eq $((44 + frames * 4)) ] || fail "$file: $size bytes, expected $((44 + frames * 4))"
  [ "$(field "$file" 4 4)" -eq $((36 + frames * 4)) ] || fail "$file: RIFF size wrong"
}

# Count of non-zero bytes among $3 bytes from byte $2 of the WAV's data.
nonzero_bytes() { tail -c +$((45 + $2)) "$1" | head -c "$3" | tr -d '\000' | wc -c; }

# Fields of a stream of a media file, space-separated: probe FILE STREAM ENTRIES.
probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of default=nw=1:nk=1 "$1" | tr '\n' ' '; }

# check_frame VIDEO K RAW MIN_DB [CHAIN]: frame K of the video against the
# raw frame, enlarged by CHAIN (default: nearest neighbour to the video's
# size), as PSNR per channel. The video is decoded to RGB twice, as players
# do: honouring its colour tags, and assuming BT.709 limited range as most
# players do for HD sizes. Each channel of both must reach MIN_DB.
check_frame() {
  local video=$1 k=$2 raw=$3 min=$4 chain=${5:-}
  local w="" h="" matrix="" range="" key value
  # By name: ffprobe prints the fields in an order of its own.
  while IFS== read -r key value; do
    case "$key" in
      width) w=$value ;;
      height) h=$value ;;
      color_space) matrix=$value ;;
      color_range) range=$value ;;
    esac
  done < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,color_space,color_range \
    -of default=nw=1 "$video")
  [ -n "$chain" ] || chain="scale=$w:$h:flags=neighbor"
  # Untagged: ffmpeg's own default, BT.601.
  case "$matrix" in unknown | "") matrix=bt601 ;; esac
  case "$range" in pc) range=pc ;; *) range=tv ;; esac
  "$check" rgb "$raw" >"$work/want.rgb"
  ffmpeg -nostdin -v error -f rawvideo -pixel_format rgb24 -video_size 320x200 -i "$work/want.rgb" -vf "$chain" \
    -f rawvideo -pix_fmt rgb24 -y "$work/want-big.rgb"
  local how said=""
  for how in "tags:$matrix:$range" "BT.709:bt709:tv"; do
    IFS=: read -r name m r <<<"$how"
    ffmpeg -nostdin -v error -i "$video" -vf "select=eq(n\,$k),scale=in_color_matrix=$m:in_range=$r" -frames:v 1 \
      -f rawvideo -pix_fmt rgb24 -y "$work/got.rgb"
    local psnr
    psnr=$(ffmpeg -nostdin -hide_banner -f rawvideo -pixel_format rgb24 -video_size "${w}x$h" -i "$work/got.rgb" \
      -f rawvideo -pixel_format rgb24 -video_size "${w}x$h" -i "$work/want-big.rgb" -lavfi psnr -f null - 2>&1 |
      sed -nE 's/.*PSNR r:([0-9.inf]+) g:([0-9.inf]+) b:([0-9.inf]+).*/\1 \2 \3/p')
    [ -n "$psnr" ] || fail "frame $k of $video: no PSNR"
    said="$said ${name} r/g/b $psnr dB;"
    awk -v p="$psnr" -v min="$min" 'BEGIN { n = split(p, c, " "); for (i = 1; i <= n; i++) if (c[i] != "inf" && c[i] + 0 < min) exit 1 }' ||
      fail "frame $k of $video is not the captured frame as players show it (PSNR at least $min dB a channel):$said"
  done
  echo "frame $k of $(basename "$video"), PSNR:$said" >&2
}

# No private folder or hidden file of the capture left in folder $1.
no_leftovers() {
  local left
  left=$(ls -A "$1" | grep '^\.trilldax-capture-' || true)
  [ -z "$left" ] || fail "left behind in $1: $left"
}

# Packets of a stream of a media file (frames, for the video): packets FILE STREAM.
packets() { ffprobe -v error -select_streams "$2" -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }

# Starts a video capture of $1 frames into $2 on two cores (two encoder
# lanes), stderr to $3, and waits until segment $4 of the first lane has
# been started, so that the segments before it are complete; sets pid and
# segments (the private folder).
start_video_capture() {
  local frames=$1 out=$2 err=$3 segment=$4
  taskset -c 0,1 "$capture" --frames "$frames" --video "$out" >/dev/null 2>"$err" &
  pid=$!
  pids+=("$pid")
  segments=""
  for _ in $(seq 600); do
    segments=$(ls -d "$(dirname "$out")"/.trilldax-capture-*/ 2>/dev/null | head -n 1 || true)
    [ -n "$segments" ] && [ -e "$segments/lane-00-segment-$(printf %05d "$segment").mp4" ] && return 0
    sleep 0.02
  done
  fail "no segment $segment of the first lane was started"
}

# Runs the capture with the given arguments, stdout and stderr to NAME.*.
run() {
  local name=$1
  shift
  "$capture" "$@" >"$work/$name.stdout" 2>"$work/$name.stderr" || fail "trilldax-capture $* ended with status $?"
}

case "$case_name" in
  frames)
    n=1200
    run a --frames $n --raw "$work/a" --png "$work/a-png" --wav "$work/a.wav"
    run b --frames $n --raw "$work/b" --png "$work/b-png" --wav "$work/b.wav"
    [ ! -s "$work/a.stderr" ] || fail "output on stderr when it is not a terminal"
    [ "$(ls "$work/a" | wc -l)" -eq $n ] || fail "expected $n raw frames, found $(ls "$work/a" | wc -l)"
    [ "$(ls "$work/a-png" | wc -l)" -eq $n ] || fail "expected $n PNG frames"
    [ -f "$work/a/frame-000000.raw" ] && [ -f "$work/a/frame-001199.raw" ] || fail "frames not numbered 0 to 1199"
    [ "$(stat -c %s "$work/a/frame-000401.raw")" -eq 64768 ] || fail "a raw frame is not 64768 bytes"
    diff -r "$work/a" "$work/b" >/dev/null || fail "two captures of the same raw frames differ"
    diff -r "$work/a-png" "$work/b-png" >/dev/null || fail "two captures of the same PNG frames differ"
    cmp -s "$work/a.wav" "$work/b.wav" || fail "two captures of the same sound differ"

    from=1000
    run c --frames $n --from $from --raw "$work/c" --wav "$work/c.wav"
    [ "$(ls "$work/c" | wc -l)" -eq $((n - from)) ] || fail "--from $from: expected $((n - from)) frames"
    [ ! -e "$work/c/frame-000999.raw" ] || fail "--from $from wrote frame 999"
    for f in "$work"/c/*.raw; do
      cmp -s "$f" "$work/a/$(basename "$f")" || fail "--from $from: $(basename "$f") differs from the full capture"
    done
    skip=$(sound_frames $from)
    check_wav "$work/c.wav" $(($(sound_frames $n) - skip))
    cmp -s <(tail -c +$((45 + skip * 4)) "$work/a.wav") <(tail -c +45 "$work/c.wav") ||
      fail "--from $from: the sound is not the full capture's from frame $from on"

    # Numbers are decimal: 0402 is 402, not octal's 258 (which is too few).
    run o --frames 0402 --from 0401 --raw "$work/o"
    [ "$(ls "$work/o")" = frame-000401.raw ] || fail "--frames 0402 --from 0401 wrote $(ls "$work/o" | tr '\n' ' ')"

    # Raw and PNG of the same frame: the title's fades, both sides of the
    # title's end, the main show.
    for k in 0 30 100 200 380 399 400 401 402 700 1199; do
      name=$(printf 'frame-%06d' $k)
      cmp -s <("$check" rgb "$work/a/$name.raw") <("$convert" "$work/a-png/$name.png" -depth 8 rgb:-) ||
        fail "$name: the raw frame and the PNG do not give the same RGB"
    done
    ;;

  title)
    run t --frames 401 --raw "$work/t" --wav "$work/t.wav"
    [ "$(ls "$work/t" | wc -l)" -eq 401 ] || fail "expected 401 frames"
    [ -f "$work/t/frame-000400.raw" ] && [ ! -e "$work/t/frame-000401.raw" ] || fail "frames not 0 to 400"
    sed -E 's/0x[0-9a-f]+/ADDRESS/' "$work/t.stdout" >"$work/console"
    diff "$source_dir/tests/lib/show_console.txt" "$work/console" >&2 || fail "console lines not the show's"
    check_wav "$work/t.wav" "$(sound_frames 401)"
    [ "$(nonzero_bytes "$work/t.wav" 0 $(($(sound_frames 401) * 4)))" -eq 0 ] || fail "sound during the title"
    ;;

  wav)
    for n in 401 10000 100000; do
      run w$n --frames $n --wav "$work/w$n.wav"
      check_wav "$work/w$n.wav" "$(sound_frames $n)"
    done
    title_bytes=$(($(sound_frames 401) * 4))
    [ "$(nonzero_bytes "$work/w10000.wav" 0 $title_bytes)" -eq 0 ] || fail "sound during the title"
    [ "$(nonzero_bytes "$work/w10000.wav" $title_bytes 176400)" -gt 0 ] || fail "silence in the first second of music"
    # A name that is a link to a file yet to be made: the file is made and
    # the link stays, as a write through the link would leave them.
    mkdir "$work/real"
    ln -s real/linked.wav "$work/link.wav"
    run l --frames 401 --wav "$work/link.wav"
    [ -L "$work/link.wav" ] || fail "the link to the WAV was replaced"
    check_wav "$work/real/linked.wav" "$(sound_frames 401)"
    # A longer capture holds the shorter one's sound unchanged.
    cmp -s <(tail -c +45 "$work/w10000.wav") <(tail -c +45 "$work/w100000.wav" | head -c $(($(sound_frames 10000) * 4))) ||
      fail "the first 10000 frames' sound differs between a short and a long capture"
    ;;

  assets)
    run d --dump-assets "$work/assets"
    for item in flag_textures.bin:263688 logo.bin:12076 scroll_text.bin:256 font_sheet.bin:16140; do
      file=$work/assets/${item%%:*}
      [ -f "$file" ] || fail "${item%%:*} not written"
      [ "$(stat -c %s "$file")" -eq "${item##*:}" ] || fail "${item%%:*} is $(stat -c %s "$file") bytes, not ${item##*:}"
    done
    # The stored headers: texture 256 x 256, logo 113 x 100, font 320 x 48, 20 a row.
    [ "$(field "$work/assets/flag_textures.bin" 0 4) $(field "$work/assets/flag_textures.bin" 4 4)" = "256 256" ] ||
      fail "flag_textures.bin header"
    [ "$(field "$work/assets/logo.bin" 0 4) $(field "$work/assets/logo.bin" 4 4)" = "113 100" ] || fail "logo.bin header"
    [ "$(field "$work/assets/font_sheet.bin" 0 4) $(field "$work/assets/font_sheet.bin" 4 4) $(field "$work/assets/font_sheet.bin" 8 4)" = "320 48 20" ] ||
      fail "font_sheet.bin header"
    ;;

  errors)
    : >"$work/a-file"
    mkdir "$work/a-folder.mp4"
    ln -s same.mp4 "$work/link.mp4"
    # arguments | words the error line must hold
    while IFS='|' read -r args words; do
      status=0
      # shellcheck disable=SC2086 # the arguments are split on purpose
      "$capture" $args >"$work/e.stdout" 2>"$work/e.stderr" || status=$?
      [ "$status" -eq 2 ] || fail "'$args': status $status, expected 2"
      [ ! -s "$work/e.stdout" ] || fail "'$args': the show ran"
      [ "$(wc -l <"$work/e.stderr")" -eq 1 ] || fail "'$args': expected one line on stderr"
      grep -q "^trilldax-capture: .*$words" "$work/e.stderr" || fail "'$args': '$(cat "$work/e.stderr")' does not say '$words'"
    done <<CASES
--frames 400|title alone is 401 frames
--frames 0|title alone is 401 frames
--frames -5|title alone is 401 frames
--frames many|--frames many is not a number of frames (decimal digits)
--frames 0x200 --raw $work/r|--frames 0x200 is not a number of frames
--frames 99999999999999999999 --raw $work/r|is too many: at most 2147483647
--frames 2147483648|is too many: at most 2147483647
--frames 500 --from 0x10|--from 0x10 is not a frame number
--frames 500 --from 1e2|--from 1e2 is not a frame number
--seconds 0x10|--seconds 0x10 is not a length of time in decimal seconds
--seconds 1e3|not a length of time in decimal seconds
--seconds 99999999999|is too long: at most 2147483647 frames
--frames 500 --wav $work/same.mp4 --video $work/same.mp4|--video $work/same.mp4 and --wav $work/same.mp4 name the same file
--frames 500 --wav $work/link.mp4 --video $work/same.mp4|--video $work/same.mp4 and --wav $work/link.mp4 name the same file
--frames 500 --raw $work/same.mp4 --video $work/same.mp4|name the same file
--frames 500 --video $work/v.mp4 --video-rate 71|--video-rate 71 must be a whole number of frames a second from 1 to 70
--frames 500 --video $work/v.mkv --video-size 1920x1080|a lossless master is stored in whole blocks
--frames 500 --clip $work/c.gif|.webp (animated WebP) or .apng
|--frames N or --seconds S
--raw $work/r|--frames N or --seconds S
--frames 500 --seconds 10|excludes
--seconds 5|too short
--frames 500 --from 500|past the last frame, 499
--frames 500 --from -1|not a frame number
--frames 500 --raw $work/a-file/frames|a-file is not a folder
--frames 500 --png $work/a-file|is not a folder
--frames 500 --wav $work/a-file/x.wav|a-file is not a folder
--frames 500 --video $work/v.avi|.mp4, .m4v or .mov
--frames 500 --dump-assets $work/a-file/assets|a-file is not a folder
--frames 500 --video $work/a-folder.mp4|a-folder.mp4: is a folder
--frames 500 --wav $work/a-folder.mp4|a-folder.mp4: is a folder
--frames 500 --video $work/missing/v.mp4|its folder $work/missing does not exist
--frames 500 --wav $work/missing/s.wav|its folder $work/missing does not exist
--frames 500 --raw $work/missing/frames|its folder $work/missing does not exist
--frames 500 --png $work/missing/frames|its folder $work/missing does not exist
--frames 500 --dump-assets $work/missing/assets|its folder $work/missing does not exist
--frames 500 --colour red|colour
--frames 500 --video-size 1280x1200|--video-size is the size of a --video
--frames 500 --video $work/v.mp4 --video-size 1281x1200|even sides from 64 to 8192
--frames 500 --video $work/v.mp4 --video-size 32x24|even sides from 64 to 8192
--frames 500 --video $work/v.mp4 --video-size 1280|must be WIDTHxHEIGHT
--frames 500 --video $work/v.mp4 --video-size 1280x1200x3|must be WIDTHxHEIGHT
--frames 500 --video-chroma 444|--video-chroma is the chroma of a --video
--frames 500 --video $work/v.mp4 --video-chroma 422|video-chroma
CASES
    # Without ffmpeg on PATH.
    status=0
    PATH=/nonexistent "$capture" --frames 500 --video "$work/v.mp4" >"$work/e.stdout" 2>"$work/e.stderr" || status=$?
    [ "$status" -eq 2 ] && grep -q "^trilldax-capture: --video needs ffmpeg" "$work/e.stderr" ||
      fail "missing ffmpeg: status $status, '$(cat "$work/e.stderr")'"
    [ ! -e "$work/v.mp4" ] || fail "missing ffmpeg: a video file was made"
    [ ! -e "$work/missing" ] || fail "a missing folder was made"
    # A non-root user is also refused a folder it may not write in (for root,
    # see full-disk's read-only folder).
    if [ "$(id -u)" -ne 0 ]; then
      mkdir "$work/locked" && chmod 500 "$work/locked"
      for option in --raw:locked --wav:locked/s.wav --video:locked/v.mp4; do
        status=0
        "$capture" --frames 500 "${option%%:*}" "$work/${option#*:}" >/dev/null 2>"$work/e.stderr" || status=$?
        [ "$status" -eq 2 ] && grep -q "cannot write in $work/locked" "$work/e.stderr" ||
          fail "unwritable folder accepted for ${option%%:*}: status $status"
      done
    fi
    # No zozoro.mod where the tool looks: the show's own error line, status 1,
    # and nothing written: an earlier WAV of the name is as it was.
    mkdir "$work/alone" && cp "$capture" "$work/alone/"
    echo "an earlier file" >"$work/alone/earlier.wav"
    status=0
    (cd "$work/alone" && ./trilldax-capture --frames 401 --wav earlier.wav) >"$work/e.stdout" 2>"$work/e.stderr" ||
      status=$?
    [ "$status" -eq 1 ] || fail "missing module: status $status, expected 1"
    grep -qx "MikMod Error: Could not open requested file" "$work/e.stdout" || fail "missing module: not the show's line"
    grep -q "^trilldax-capture: .*zozoro.mod" "$work/e.stderr" || fail "missing module: no word of zozoro.mod"
    [ "$(cat "$work/alone/earlier.wav")" = "an earlier file" ] || fail "missing module: the earlier WAV was replaced"
    no_leftovers "$work/alone"
    ;;

  video)
    n=1000
    run v --frames $n --video "$work/v.mp4" --raw "$work/v"
    got=$(probe "$work/v.mp4" v:0 stream=codec_name,profile,width,height,sample_aspect_ratio,display_aspect_ratio,pix_fmt,r_frame_rate)
    [ "$got" = "h264 High 1280 1200 5:4 4:3 yuv420p 125875/1796 " ] || fail "video stream: '$got'"
    # The colours say how they were made: BT.709, limited range, in the
    # stream and in the container's colr box.
    got=$(probe "$work/v.mp4" v:0 stream=color_range,color_space,color_transfer,color_primaries)
    [ "$got" = "tv bt709 bt709 bt709 " ] || fail "colour tags: '$got'"
    grep -qa 'colrnclx' "$work/v.mp4" || fail "no colr box in the container"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$work/v.mp4")
    [ "$frames" -eq $n ] || fail "the video holds $frames frames, not $n"
    # Every frame at exactly n refreshes, across the joins of the segments
    # the encoders work on in parallel.
    [ "$(probe "$work/v.mp4" v:0 stream=time_base)" = "1/125875 " ] || fail "video time base $(probe "$work/v.mp4" v:0 stream=time_base)"
    off=$(ffprobe -v error -select_streams v:0 -show_entries frame=pts -of csv=p=0 "$work/v.mp4" | tr -d ' ,' |
      grep -v '^$' | awk '$1 != (NR - 1) * 1796 { bad++ } END { print bad + 0 }')
    [ "$off" -eq 0 ] || fail "$off frames are not at n * 1796 / 125875 s"
    # A key frame every 70 frames (one a second), and nowhere else.
    keys=$(ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 "$work/v.mp4" |
      tr -d ' ,' | grep -v '^$' | awk '{ if (($1 == 1) != ((NR - 1) % 70 == 0)) printf "%d ", NR - 1 }')
    [ -z "$keys" ] || fail "key frames not every 70 frames, wrong at frames: $keys"
    got=$(probe "$work/v.mp4" a:0 stream=codec_name,sample_rate,channels)
    [ "$got" = "aac 44100 2 " ] || fail "sound stream: '$got'"
    vdur=$(probe "$work/v.mp4" v:0 stream=duration)
    adur=$(probe "$work/v.mp4" a:0 stream=duration)
    awk -v v="$vdur" -v a="$adur" 'BEGIN { d = v - a; if (d < 0) d = -d; exit !(d < 1796 / 125875) }' ||
      fail "sound ($adur s) and pictures ($vdur s) differ by more than a frame"
    # Frames read back as players show them (the title, the main show with
    # the flag and the scroller): the captured frame up to the losses of the
    # encoding, in every channel.
    for k in 200 700 999; do check_frame "$work/v.mp4" $k "$work/v/$(printf 'frame-%06d' $k).raw" 42; done
    no_leftovers "$work"
    no_leftovers "$work/v"

    # Other sizes: whole blocks of square pixels; a 16:9 frame with the 4:3
    # picture in the middle, scaled as the window scales it; full chroma.
    # 1600x1200 has 5 x 6 blocks: the chroma grid shares a colour sample
    # between two source pixels at every second column, hence its lower bound.
    # options | stream | least PSNR | the frame enlarged as the video is
    while IFS='|' read -r options want min chain; do
      # shellcheck disable=SC2086 # the options are split on purpose
      run s --frames 480 --from 430 $options --video "$work/s.mp4" --raw "$work/s"
      got=$(probe "$work/s.mp4" v:0 stream=profile,width,height,sample_aspect_ratio,display_aspect_ratio,pix_fmt)
      [ "$got" = "$want " ] || fail "$options: '$got', expected '$want'"
      check_frame "$work/s.mp4" 40 "$work/s/frame-000470.raw" "$min" "$chain"
      rm -rf "$work/s" "$work/s.mp4"
    done <<SIZES
--video-size 1600x1200|High 1600 1200 1:1 4:3 yuv420p|38|scale=1600:1200:flags=neighbor
--video-chroma 444|High 4:4:4 Predictive 1280 1200 5:4 4:3 yuv444p|45|
--video-size 1920x1080|High 1920 1080 1:1 16:9 yuv420p|36|scale=1600:1200:flags=neighbor,scale=1440:1080:flags=area,pad=1920:1080:240:0:black
SIZES
    ;;

  video-fail)
    # A segment lost before the join, in the middle of the video: ffmpeg's
    # concat reader would go on without it. The capture fails with ffmpeg's
    # words and the earlier file of the name stays as it was.
    echo "an earlier video" >"$work/lost.mp4"
    start_video_capture 1500 "$work/lost.mp4" "$work/lost.stderr" 2
    rm "$segments/lane-00-segment-00001.mp4"
    status=0
    wait "$pid" || status=$?
    pids=()
    [ "$status" -eq 1 ] || fail "a lost segment: status $status, expected 1"
    grep -q "^trilldax-capture: ffmpeg, putting the video and the sound together, ended with status [1-9]" \
      "$work/lost.stderr" || fail "a lost segment: no word of the join's status"
    grep -q "^  ffmpeg: .*Impossible to open.*lane-00-segment-00001" "$work/lost.stderr" ||
      fail "a lost segment: none of ffmpeg's own words"
    [ "$(cat "$work/lost.mp4")" = "an earlier video" ] || fail "a lost segment: the earlier file was replaced"
    no_leftovers "$work"

    # A segment that holds fewer frames than were sent, which the join takes:
    # the joined file's frames are counted.
    ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x200:rate=70 -frames:v 10 -c:v libx264 -pix_fmt yuv420p \
      "$work/short.mp4"
    start_video_capture 1500 "$work/short-join.mp4" "$work/short.stderr" 1
    cp "$work/short.mp4" "$segments/replacing" && mv "$segments/replacing" "$segments/lane-00-segment-00000.mp4"
    status=0
    wait "$pid" || status=$?
    pids=()
    [ "$status" -eq 1 ] || fail "a short segment: status $status, expected 1"
    grep -q "^trilldax-capture: the joined video holds 1440 frames, not the 1500 sent" "$work/short.stderr" ||
      fail "a short segment: '$(head -n 1 "$work/short.stderr")'"
    [ ! -e "$work/short-join.mp4" ] || fail "a short segment: a video was put in place"
    no_leftovers "$work"

    # An encoder that dies mid-capture: the capture ends early, says which
    # encoder and how, and leaves no video and no private folder.
    "$capture" --frames 100000 --video "$work/killed.mp4" >/dev/null 2>"$work/k.stderr" &
    pid=$!
    pids+=("$pid")
    encoder=""
    for _ in $(seq 200); do
      encoder=$(pgrep -P "$pid" -f segment- | head -n 1 || true)
      [ -n "$encoder" ] && break
      sleep 0.05
    done
    [ -n "$encoder" ] || fail "no segment encoder was started"
    kill -KILL "$encoder"
    status=0
    wait "$pid" || status=$?
    pids=()
    [ "$status" -eq 1 ] || fail "a killed encoder: status $status, expected 1"
    grep -q "^trilldax-capture: the video encoder (ffmpeg) was stopped by signal" "$work/k.stderr" ||
      fail "a killed encoder: '$(head -n 1 "$work/k.stderr")'"
    [ ! -e "$work/killed.mp4" ] || fail "a killed encoder: a video was written"
    no_leftovers "$work"
    ;;

  interrupt)
    "$capture" --frames 400000 --wav "$work/i.wav" >"$work/i.stdout" 2>"$work/i.stderr" &
    pid=$!
    pids+=("$pid")
    sleep 1.5
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    pids=()
    [ "$status" -eq 130 ] || fail "status $status, expected 130"
    shown=$(sed -nE 's/^trilldax-capture: stopped after ([0-9]+) frames by SIGTERM.*/\1/p' "$work/i.stderr")
    [ -n "$shown" ] || fail "no word of how far it came"
    [ "$shown" -gt 401 ] || fail "stopped after $shown frames, within the title"
    check_wav "$work/i.wav" "$(sound_frames "$shown")"
    [ "$(tail -n 1 "$work/i.stdout")" = "$(tail -n 1 "$source_dir/tests/lib/show_console.txt")" ] ||
      fail "the show did not end normally"

    # Every way a video capture is asked to end: a closed terminal (SIGHUP),
    # Ctrl+\\ (SIGQUIT), SIGTERM, and Ctrl+C, which reaches the whole
    # foreground process group. The encoders must not take the signal: the
    # capture ends them in order, the video holds exactly the frames shown,
    # no encoder outlives it and the private folder goes.
    for signal in HUP QUIT TERM INT; do
      setsid "$capture" --frames 200000 --video "$work/i-$signal.mp4" >/dev/null 2>"$work/iv.stderr" &
      pid=$!
      pids+=("$pid")
      for _ in $(seq 600); do
        ls "$work"/.trilldax-capture-*/lane-*-segment-00001.mp4 >/dev/null 2>&1 && break
        sleep 0.02
      done
      encoders=$( (pgrep -P "$pid" || true) | tr '\n' ' ')
      [ -n "$encoders" ] || fail "SIG$signal: no encoders running"
      started=$(date +%s%N)
      if [ $signal = INT ]; then kill -INT -- "-$pid"; else kill -$signal "$pid"; fi
      status=0
      wait "$pid" || status=$?
      took=$((($(date +%s%N) - started) / 1000000))
      pids=()
      [ "$status" -eq 130 ] || fail "SIG$signal during a video capture: status $status, expected 130: $(tail -n 3 "$work/iv.stderr")"
      shown=$(sed -nE "s/^trilldax-capture: stopped after ([0-9]+) frames by SIG$signal;.*/\\1/p" "$work/iv.stderr")
      [ -n "$shown" ] || fail "SIG$signal: no word of the signal and of how far it came: $(cat "$work/iv.stderr")"
      # Dropped only where its encoders had not finished by the stop's
      # deadline (a machine loaded past its cores): said so, nothing left.
      if [ ! -e "$work/i-$signal.mp4" ] && [ "$took" -ge 1500 ] &&
        grep -q "i-$signal.mp4 was not written: its encoders did not finish within 2 s" "$work/iv.stderr"; then
        echo "SIG$signal: the video was dropped, its encoders late on this machine ($took ms)" >&2
        no_leftovers "$work"
        continue
      fi
      got=$(packets "$work/i-$signal.mp4" v:0) || fail "SIG$signal: the video cannot be read (stopped in $took ms)"
      [ "$got" -eq "$shown" ] || fail "SIG$signal: the video holds $got frames, $shown were shown"
      for p in $encoders; do kill -0 "$p" 2>/dev/null && fail "SIG$signal: encoder $p outlived the capture"; done
      no_leftovers "$work"
      rm -f "$work/i-$signal.mp4"
    done
    ;;

  progress)
    # script(1) gives the capture a terminal and keeps what it shows.
    script -qec "'$capture' --frames 3000 --wav '$work/p.wav' >/dev/null" "$work/p.typescript" >/dev/null
    grep -aq "frame 3000 of 3000 .*x real time .* left" "$work/p.typescript" || fail "no progress line on a terminal"
    ;;

  mix)
    source "$source_dir/tests/lib/mix_hash.sh"
    frames=$(mix_hash_field frames)
    run mix --frames "$frames" --wav "$work/mix.wav"
    check_wav "$work/mix.wav" "$(sound_frames "$frames")"
    got=$(wav_data_sha256 "$work/mix.wav")
    [ "$got" = "$(mix_hash_field sha256)" ] ||
      fail "the sound of $frames frames is not the recorded mix (tests/capture/mix-hash.txt): sha256 $got"
    ;;
  pipe)
    # --wav - streams the WAV to standard output, the show's lines to stderr;
    # the header says "to the end" (0xFFFFFFFF), and ffmpeg and sox read
    # every sample.
    n=2000
    want=$(($(sound_frames $n) * 4))
    status=0
    "$capture" --frames $n --wav - 2>"$work/p.stderr" >"$work/p.wav" || status=$?
    [ "$status" -eq 0 ] || fail "--wav -: status $status: $(cat "$work/p.stderr")"
    [ "$(head -c 4 "$work/p.wav")" = RIFF ] || fail "--wav -: standard output does not start with the WAV"
    [ "$(field "$work/p.wav" 4 4) $(field "$work/p.wav" 40 4)" = "4294967295 4294967295" ] ||
      fail "--wav -: sizes $(field "$work/p.wav" 4 4) $(field "$work/p.wav" 40 4), not those of a stream"
    [ "$(stat -c %s "$work/p.wav")" -eq $((44 + want)) ] || fail "--wav -: $(stat -c %s "$work/p.wav") bytes"
    grep -q "^$(tail -n 1 "$source_dir/tests/lib/show_console.txt")\$" "$work/p.stderr" ||
      fail "--wav -: the show's lines are not on stderr"
    run w --frames $n --wav "$work/w.wav"
    cmp -s <(tail -c +45 "$work/w.wav") <(tail -c +45 "$work/p.wav") || fail "--wav -: not the sound of --wav FILE"
    got=$("$capture" --frames $n --wav - 2>/dev/null | ffmpeg -nostdin -v error -f wav -i - -f s16le - | wc -c)
    [ "$got" -eq "$want" ] || fail "--wav - into ffmpeg: $got bytes of sound, not $want"
    # A FIFO, read by sox as it comes.
    mkfifo "$work/f.fifo"
    sox -t wav "$work/f.fifo" -t raw "$work/f.raw" 2>"$work/sox.stderr" &
    reader=$!
    status=0
    "$capture" --frames $n --wav "$work/f.fifo" >/dev/null 2>"$work/f.stderr" || status=$?
    wait "$reader" || fail "sox, reading the FIFO, failed: $(cat "$work/sox.stderr")"
    [ "$status" -eq 0 ] || fail "--wav FIFO: status $status: $(cat "$work/f.stderr")"
    cmp -s <(tail -c +45 "$work/w.wav") "$work/f.raw" || fail "--wav FIFO: sox did not read the whole sound"
    # A reader that closes early: one line, status 1.
    (status=0; "$capture" --frames 20000 --wav - 2>"$work/c.stderr" || status=$?; echo $status >"$work/c.status") |
      head -c 1000 >/dev/null
    status=$(cat "$work/c.status")
    [ "$status" -eq 1 ] || fail "a reader that closes early: status $status"
    [ "$(grep -c '^trilldax-capture:' "$work/c.stderr")" -eq 1 ] &&
      grep -q '^trilldax-capture: cannot write standard output: Broken pipe$' "$work/c.stderr" ||
      fail "a reader that closes early: '$(grep '^trilldax-capture:' "$work/c.stderr")'"
    ;;

  stop)
    # A stop always stops, within 2 s, whatever the encoders do: an ffmpeg
    # that answers -version and then takes nothing, and real ones stopped
    # with SIGSTOP. The video is dropped, the WAV beside it complete to the
    # frames shown, status 130, and no process, hidden file or private folder
    # is left.
    mkdir "$work/fake"
    cat >"$work/fake/ffmpeg" <<'FAKE'
#!/bin/sh
for a in "$@"; do [ "$a" = -version ] && { echo "ffmpeg version stalled"; exit 0; }; done
exec sleep 1000
FAKE
    chmod +x "$work/fake/ffmpeg"
    cp "$work/fake/ffmpeg" "$work/fake/ffprobe"
    for how in stalled sigstop; do
      for signal in TERM INT; do
        path=$PATH
        [ $how = stalled ] && path=$work/fake:$PATH
        # Long enough never to end by itself, short enough for the space
        # check on a disk that other work fills.
        PATH=$path setsid "$capture" --frames 200000 --video "$work/s.mp4" --wav "$work/s.wav" >/dev/null \
          2>"$work/s.stderr" &
        pid=$!
        pids+=("$pid")
        # Its encoders, and the process group of each.
        for _ in $(seq 500); do [ "$(pgrep -P "$pid" | wc -l)" -ge 2 ] && break; sleep 0.01; done
        sleep 0.5
        encoders=$( (pgrep -P "$pid" || true) | tr '\n' ' ')
        [ -n "$encoders" ] || fail "$how: no encoders started"
        groups=$(for p in $encoders; do ps -o pgid= "$p" || true; done | tr -d ' ' | sort -u | tr '\n' ' ')
        [ $how = sigstop ] && for p in $encoders; do kill -STOP "$p"; done
        sleep 0.3
        started=$(date +%s%N)
        if [ $signal = INT ]; then kill -INT -- "-$pid"; else kill -$signal "$pid"; fi
        # Waited for 10 s at most: a capture that hangs is killed, and fails.
        for _ in $(seq 1000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
        took=$((($(date +%s%N) - started) / 1000000))
        if kill -0 "$pid" 2>/dev/null; then
          kill -KILL "$pid"
          for g in $groups; do kill -KILL -- "-$g" 2>/dev/null || true; done
          fail "$how, SIG$signal: still running 10 s after the signal"
        fi
        status=0
        wait "$pid" || status=$?
        pids=()
        [ "$status" -eq 130 ] || fail "$how, SIG$signal: status $status: $(cat "$work/s.stderr")"
        [ "$took" -le 2000 ] || fail "$how, SIG$signal: it took $took ms to stop"
        for g in $groups; do
          left=$(pgrep -g "$g" || true)
          [ -z "$left" ] || fail "$how, SIG$signal: processes left in group $g: $left"
        done
        no_leftovers "$work"
        [ ! -e "$work/s.mp4" ] || fail "$how, SIG$signal: a video was put in place"
        grep -q "^trilldax-capture: $work/s.mp4 was not written: its encoders did not finish within 2 s of the stop" \
          "$work/s.stderr" || fail "$how, SIG$signal: no word of the video: $(cat "$work/s.stderr")"
        shown=$(sed -nE "s/^trilldax-capture: stopped after ([0-9]+) frames by SIG$signal;.*/\\1/p" "$work/s.stderr")
        [ -n "$shown" ] || fail "$how, SIG$signal: no word of how far it came: $(cat "$work/s.stderr")"
        check_wav "$work/s.wav" "$(sound_frames "$shown")"
        echo "$how encoders, SIG$signal: status 130 after $took ms, $shown frames in the WAV, nothing left" >&2
        rm -f "$work/s.wav"
      done
    done
    ;;

  stall)
    # An encoder that takes nothing for 60 s: one line, status 1, nothing left.
    mkdir "$work/fake"
    printf '#!/bin/sh\nfor a in "$@"; do [ "$a" = -version ] && exit 0; done\nexec sleep 1000\n' >"$work/fake/ffmpeg"
    chmod +x "$work/fake/ffmpeg"
    cp "$work/fake/ffmpeg" "$work/fake/ffprobe"
    PATH=$work/fake:$PATH "$capture" --frames 5000 --video "$work/s.mp4" >/dev/null 2>"$work/s.stderr" &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 500); do [ "$(pgrep -P "$pid" | wc -l)" -ge 2 ] && break; sleep 0.01; done
    groups=$(for p in $(pgrep -P "$pid" || true); do ps -o pgid= "$p" || true; done | tr -d ' ' | sort -u | tr '\n' ' ')
    for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    status=0
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; status=137; }
    wait "$pid" || status=$?
    pids=()
    [ "$status" -eq 1 ] || fail "a stalled encoder: status $status: $(cat "$work/s.stderr")"
    [ "$(wc -l <"$work/s.stderr")" -eq 1 ] &&
      grep -q "^trilldax-capture: the \(sound \|video \)\?encoder (ffmpeg) took no \(frame\|sound\) for 60 s: it has stalled" \
        "$work/s.stderr" || fail "a stalled encoder: '$(cat "$work/s.stderr")'"
    for g in $groups; do
      left=$(pgrep -g "$g" || true)
      [ -z "$left" ] || fail "a stalled encoder: processes left in group $g: $left"
    done
    no_leftovers "$work"
    ;;

  memory)
    # Encoder lanes sized by the memory: a video captured in a memory cgroup
    # of its own, made below this process's own (cgroup v1's memory
    # controller; skipped where none can be made). Under a 1 GiB limit a
    # 3200 x 2400 video (about 280 MB an encoder) takes no more lanes than
    # fit, ends with status 0 and is whole; under 512 MiB an 8192 x 8192 one
    # (about 2 GB an encoder) is refused before the show, in one line.
    own=$(sed -nE 's/^[0-9]+:([^:]*,)?memory(,[^:]*)?:(.*)$/\3/p' /proc/self/cgroup)
    parent=/sys/fs/cgroup/memory${own%/}
    group=$parent/trilldax-capture-test-$$
    if [ -z "$own" ] || ! mkdir "$group" 2>/dev/null; then
      echo "SKIP: no memory cgroup (v1) can be made here"
      exit 77
    fi
    cgroups+=("$group")
    # in_group ARGS...: runs ARGS in the test's cgroup.
    in_group() { sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$@"; }
    echo $((1 << 30)) >"$group/memory.limit_in_bytes"
    in_group "$capture" --frames 1500 --video "$work/m.mp4" --video-size 3200x2400 >/dev/null 2>"$work/m.stderr" &
    pid=$!
    pids+=("$pid")
    # The lanes it chose: the lane-NN of the segments in its private folder.
    lanes=0
    while kill -0 "$pid" 2>/dev/null; do
      seen=$( (ls "$work"/.trilldax-capture-*/ 2>/dev/null || true) | sed -n 's/^lane-\([0-9]*\)-.*/\1/p' | sort -u | wc -l)
      [ "$seen" -gt "$lanes" ] && lanes=$seen
      sleep 0.05
    done
    status=0
    wait "$pid" || status=$?
    pids=()
    [ "$status" -eq 0 ] || fail "under a 1 GiB limit: status $status: $(cat "$work/m.stderr")"
    [ "$lanes" -ge 1 ] && [ "$lanes" -le 3 ] || fail "under a 1 GiB limit: $lanes lanes, more than fit"
    [ "$(packets "$work/m.mp4" v:0)" -eq 1500 ] || fail "under a 1 GiB limit: the video is not whole"
    echo "3200x2400 under a 1 GiB memory limit: $lanes lanes, status 0, 1500 frames" >&2
    no_leftovers "$work"
    echo $((512 << 20)) >"$group/memory.limit_in_bytes"
    status=0
    in_group "$capture" --frames 1500 --video "$work/n.mp4" --video-size 8192x8192 >"$work/n.stdout" \
      2>"$work/n.stderr" || status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/n.stderr")" -eq 1 ] && [ ! -s "$work/n.stdout" ] &&
      grep -q "^trilldax-capture: a video of 8192x8192 needs about [0-9.]* GB of memory for one encoder and [0-9]* MB beside it; [0-9]* MB is left in memory cgroup ${own%/}/trilldax-capture-test-$$\$" \
        "$work/n.stderr" || fail "under a 512 MiB limit: status $status: '$(cat "$work/n.stderr")'"
    no_leftovers "$work"
    ;;

  formats)
    # The lossless master (.mkv): its frames decoded and scaled back by its
    # whole blocks are the PNG frames' pixels, its sound the WAV's samples.
    # On one core, one encoder: its stream is cut at every 70th frame, which
    # Matroska's milliseconds put up to half a millisecond early (frame 350).
    taskset -c 0 "$capture" --frames 1000 --from 560 --video "$work/m.mkv" --png "$work/m-png" --wav "$work/m.wav" \
      >/dev/null 2>"$work/m.stderr" || fail "the master: status $?"
    got=$(probe "$work/m.mkv" v:0 stream=codec_name,profile,width,height,sample_aspect_ratio,pix_fmt)
    [ "$got" = "h264 High 4:4:4 Predictive 1280 1200 5:4 gbrp " ] || fail "the master: '$got'"
    ffmpeg -nostdin -v error -i "$work/m.mkv" -vf scale=320:200:flags=neighbor -f rawvideo -pix_fmt rgb24 - >"$work/got.rgb"
    ffmpeg -nostdin -v error -start_number 560 -i "$work/m-png/frame-%06d.png" -f rawvideo -pix_fmt rgb24 - >"$work/want.rgb"
    [ "$(stat -c %s "$work/got.rgb")" -eq $((440 * 192000)) ] || fail "the master holds $(($(stat -c %s "$work/got.rgb") / 192000)) frames, not 440"
    cmp -s "$work/got.rgb" "$work/want.rgb" ||
      fail "the master's frames are not the PNG frames (first difference at byte $(cmp "$work/got.rgb" "$work/want.rgb" | sed -n 's/.*byte \([0-9]*\).*/\1/p'))"
    cmp -s <(ffmpeg -nostdin -v error -i "$work/m.mkv" -map 0:a -f s16le -) <(tail -c +45 "$work/m.wav") ||
      fail "the master's sound is not the WAV's"
    # At 60 frames a second, frame k is the show's frame on screen at k / 60 s:
    # number floor(k x 125875 / 107760) of the capture.
    run r --frames 1100 --from 401 --raw "$work/r" --video "$work/r60.mkv" --video-rate 60
    ffmpeg -nostdin -v error -i "$work/r60.mkv" -vf scale=320:200:flags=neighbor -f rawvideo -pix_fmt rgb24 - >"$work/got.rgb"
    [ "$(stat -c %s "$work/got.rgb")" -eq $((599 * 192000)) ] || fail "at 60 Hz: $(($(stat -c %s "$work/got.rgb") / 192000)) frames, not 599"
    for k in $(seq 0 598); do "$check" rgb "$work/r/$(printf 'frame-%06d' $((401 + k * 125875 / 107760))).raw"; done >"$work/want.rgb"
    cmp -s "$work/got.rgb" "$work/want.rgb" || fail "at 60 Hz the frames are not those on screen at their times"
    run v --frames 1100 --from 401 --video "$work/v60.mp4" --video-rate 60
    got=$(probe "$work/v60.mp4" v:0 stream=r_frame_rate,avg_frame_rate)
    [ "$got" = "60/1 60/1 " ] && [ "$(packets "$work/v60.mp4" v:0)" -eq 599 ] || fail "--video-rate 60: '$got'"
    # The upload form: 3200 x 2400, square pixels, exactly 4:3.
    run u --frames 480 --from 430 --video "$work/u.mp4" --video-size upload --raw "$work/u"
    got=$(probe "$work/u.mp4" v:0 stream=profile,width,height,sample_aspect_ratio,display_aspect_ratio,pix_fmt)
    [ "$got" = "High 3200 2400 1:1 4:3 yuv420p " ] || fail "--video-size upload: '$got'"
    check_frame "$work/u.mp4" 40 "$work/u/frame-000470.raw" 38
    # Clips: each frame starts within 1 ms of n x 1796/125875 s; the APNG's
    # frames are the captured ones, 5 x 6 blocks.
    run c --frames 2340 --from 2200 --raw "$work/c" --clip "$work/c.webp"
    run a --frames 2340 --from 2200 --clip "$work/c.apng"
    for clip in c.webp c.apng; do
      "$check" frame-starts "$work/$clip" >"$work/starts"
      [ "$(head -n 1 "$work/starts")" = "size 1600 1200" ] || fail "$clip: $(head -n 1 "$work/starts")"
      [ "$(($(wc -l <"$work/starts") - 1))" -eq 140 ] || fail "$clip: $(($(wc -l <"$work/starts") - 1)) frames, not 140"
      worst=$(awk 'NR > 1 { d = $2 - $1 * 1796 / 125875; if (d < 0) d = -d; if (d > m) m = d } END { printf "%.6f", m }' "$work/starts")
      awk -v w="$worst" 'BEGIN { exit !(w < 0.001) }' || fail "$clip: a frame starts $worst s from its time"
      echo "$clip: 140 frames, each within $worst s of its time" >&2
    done
    for f in "$work"/c/*.raw; do "$check" rgb "$f"; done >"$work/want.rgb"
    cmp -s <(ffmpeg -nostdin -v error -i "$work/c.apng" -vf scale=320:200:flags=neighbor -f rawvideo -pix_fmt rgb24 -) \
      "$work/want.rgb" || fail "the APNG's frames are not the captured ones"
    ;;

  full-disk)
    # Small tmpfs folders, one per output kind, beside roomy ones ($work
    # itself). A request that cannot fit is refused before the show; one that
    # fits meets a full disk when something else fills it during the capture.
    disk() {  # disk NAME SIZE [OPTIONS]: a fresh tmpfs at $work/NAME
      mkdir -p "$work/$1"
      mount -t tmpfs -o "size=$2${3:+,$3}" "trilldax-$1" "$work/$1" 2>/dev/null || {
        echo "SKIP: no right to mount a small file system here (tmpfs), so no full disk to write to"
        exit 77
      }
      mounts+=("$work/$1")
    }
    # fill_when DIR PATTERN: once a file matching DIR/PATTERN appears, takes
    # what is left of DIR's file system.
    fill_when() {
      local dir=$1 pattern=$2
      for _ in $(seq 1000); do
        compgen -G "$dir/$pattern" >/dev/null && break
        sleep 0.005
      done
      fallocate -l "$(df --output=avail -B1 "$dir" | tail -n 1)" "$dir/.filled" 2>/dev/null ||
        head -c 1G /dev/zero >"$dir/.filled" 2>/dev/null || true
    }
    # How much of a WAV's data its header claims, and what the file holds.
    wav_told() { echo "$(field "$1" 40 4) $(field "$1" 4 4)"; }
    wav_holds() { local size; size=$(stat -c %s "$1"); echo "$((size - 44)) $((size - 8))"; }
    # run_full NAME DIR PATTERN ARGS...: a capture into a disk that is filled
    # once DIR/PATTERN appears, expected to fail with status 1.
    run_full() {
      local name=$1 dir=$2 pattern=$3 status=0
      shift 3
      "$capture" "$@" >"$work/$name.stdout" 2>"$work/$name.stderr" &
      pid=$!
      pids+=("$pid")
      fill_when "$dir" "$pattern"
      wait "$pid" || status=$?
      pids=()
      rm -f "$dir/.filled"
      [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
    }

    # Too little space, said before the show: what the outputs need and what
    # is free, status 2, and no folder made.
    disk small 16m
    status=0
    "$capture" --frames 2000 --raw "$work/small/frames" --wav "$work/small/s.wav" >"$work/small.stdout" \
      2>"$work/small.stderr" || status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/small.stderr")" -eq 1 ] && [ ! -s "$work/small.stdout" ] ||
      fail "too little space: status $status, '$(cat "$work/small.stderr")'"
    grep -q "^trilldax-capture: the outputs need about 136 MB on the file system of $work/small/frames (raw frames 131 MB, the WAV 5 MB) and 1[67] MB is free there" \
      "$work/small.stderr" || fail "too little space: '$(cat "$work/small.stderr")'"
    [ -z "$(ls -A "$work/small")" ] || fail "too little space: left in the folder: $(ls -A "$work/small")"

    # The WAV alone: cut back to whole sample frames, its header rewritten to
    # say so, and the line says how much it holds.
    disk wav 128m
    run_full wav "$work/wav" ".trilldax-capture-*" --frames 40000 --wav "$work/wav/s.wav"
    grep -q "^trilldax-capture: cannot write $work/wav/s.wav: No space left on device" "$work/wav.stderr" ||
      fail "a full disk: no word of the WAV and why"
    grep -q "^trilldax-capture: $work/wav/s.wav holds the first [0-9.]* s of the sound, as its header says" \
      "$work/wav.stderr" || fail "a full disk: no word of what the WAV holds"
    [ "$(wav_told "$work/wav/s.wav")" = "$(wav_holds "$work/wav/s.wav")" ] ||
      fail "a full disk: the WAV's header claims $(wav_told "$work/wav/s.wav"), the file holds $(wav_holds "$work/wav/s.wav")"
    [ $(($(stat -c %s "$work/wav/s.wav") % 4)) -eq 0 ] || fail "a full disk: the WAV ends in part of a sample frame"
    no_leftovers "$work/wav"
    # An earlier file of that name is kept: the sound cut short does not
    # replace it.
    rm "$work/wav/s.wav"
    head -c 100000 /dev/urandom >"$work/earlier.wav"
    cp "$work/earlier.wav" "$work/wav/s.wav"
    run_full wav-earlier "$work/wav" ".trilldax-capture-*" --frames 40000 --wav "$work/wav/s.wav"
    cmp -s "$work/earlier.wav" "$work/wav/s.wav" || fail "a full disk: the earlier WAV was replaced"
    grep -q "^trilldax-capture: $work/wav/s.wav was not written: any earlier file of that name is as it was" \
      "$work/wav-earlier.stderr" || fail "a full disk: no word that the WAV was not written"
    no_leftovers "$work/wav"

    # Raw frames on a full disk, the WAV on a roomy one: every frame file left
    # is whole (none empty or cut short), and the WAV, completed on its own,
    # holds exactly the sound of the frames written.
    disk raw 256m
    run_full raw "$work/raw/frames" "frame-*" --frames 3000 --raw "$work/raw/frames" --wav "$work/roomy.wav"
    grep -q "^trilldax-capture: cannot write $work/raw/frames/frame-[0-9]*.raw: No space left on device" \
      "$work/raw.stderr" || fail "raw frames on a full disk: no word of the frame and why"
    written=$(ls "$work/raw/frames" | wc -l)
    [ "$written" -gt 0 ] || fail "raw frames on a full disk: none written"
    [ -z "$(find "$work/raw/frames" -type f ! -size 64768c)" ] ||
      fail "raw frames on a full disk: files left that are not whole: $(find "$work/raw/frames" -type f ! -size 64768c)"
    [ -f "$work/raw/frames/$(printf 'frame-%06d' $((written - 1))).raw" ] || fail "raw frames: not numbered 0 to $((written - 1))"
    no_leftovers "$work/raw/frames"
    check_wav "$work/roomy.wav" "$(sound_frames "$written")"
    grep -q "^trilldax-capture: frames 0 to $((written - 1)) were captured before the failure and are whole in .*(raw frames), $work/roomy.wav" \
      "$work/raw.stderr" || fail "raw frames on a full disk: no word of what was captured: $(cat "$work/raw.stderr")"

    # The video on a full disk: the encoders' own words (their messages are
    # kept in memory, not in a log on that disk), an earlier file as it was.
    disk video 64m
    echo "an earlier video" >"$work/video/v.mp4"
    run_full video "$work/video" ".trilldax-capture-*/lane-00-*" --frames 3000 --video "$work/video/v.mp4"
    grep -q "^trilldax-capture: the video encoder (ffmpeg) ended with status [1-9]" "$work/video.stderr" ||
      fail "a video on a full disk: no word of the encoder: $(cat "$work/video.stderr")"
    grep -q "^  ffmpeg: .*No space left on device" "$work/video.stderr" ||
      fail "a video on a full disk: not ffmpeg's reason: $(cat "$work/video.stderr")"
    [ "$(cat "$work/video/v.mp4")" = "an earlier video" ] || fail "a video on a full disk: the earlier file was replaced"
    no_leftovers "$work/video"

    # The WAV on a full disk, the video on a roomy one: the video is still
    # completed, holding the frames before the failure.
    rm -f "$work/wav/s.wav"
    run_full wav-video "$work/wav" ".trilldax-capture-*" --frames 40000 --wav "$work/wav/s.wav" --video "$work/roomy.mp4"
    last=$(sed -nE 's/^trilldax-capture: frames 0 to ([0-9]+) were captured before the failure and are whole in .*roomy.mp4$/\1/p' \
      "$work/wav-video.stderr")
    [ -n "$last" ] || fail "the WAV on a full disk: no word of the video: $(cat "$work/wav-video.stderr")"
    [ "$(packets "$work/roomy.mp4" v:0)" -eq $((last + 1)) ] || fail "the WAV on a full disk: the video is not whole"
    no_leftovers "$work"

    # A folder that takes no new files (read-only, which holds for root too):
    # refused before the show, in one line.
    disk ro 1m ro
    for option in --raw:ro/frames --png:ro --wav:ro/s.wav --video:ro/v.mp4; do
      status=0
      "$capture" --frames 500 "${option%%:*}" "$work/${option#*:}" >"$work/ro.stdout" 2>"$work/ro.stderr" || status=$?
      [ "$status" -eq 2 ] && [ "$(wc -l <"$work/ro.stderr")" -eq 1 ] && [ ! -s "$work/ro.stdout" ] &&
        grep -q "$work/ro.*Read-only file system" "$work/ro.stderr" ||
        fail "a read-only folder for ${option%%:*}: status $status, '$(cat "$work/ro.stderr")'"
    done
    ;;

  window)
    # The title's frames 150-249 are all the same picture, on screen from
    # 2.14 to 3.55 s after the first present. The real trilldax is started in
    # a private Xvfb and its window photographed during that hold; each of the
    # 320 x 200 pixels is read back at the window pixel that holds its centre,
    # which the window's scaler fills with the pixel's own colour, and all
    # must equal the captured frame 200 exactly.
    run w --frames 401 --from 150 --raw "$work/w"
    for k in $(seq 151 249); do
      cmp -s "$work/w/frame-000150.raw" "$work/w/$(printf 'frame-%06d' $k).raw" || fail "title frame $k differs from frame 150"
    done
    source "$source_dir/tests/lib/xvfb.sh"
    xvfb_start 1280x1024x24
    (cd "$bin_dir" && exec ./trilldax) >"$work/show.stdout" 2>"$work/show.stderr" &
    pid=$!
    pids+=("$pid")
    window=$(timeout 20 xdotool search --sync --pid "$pid" | head -n 1) || fail "no window appeared"
    appeared=$(date +%s.%N)
    # A loaded machine (or the sanitizer build) can start the frames late or
    # slow, so the window is photographed several times across the hold, from
    # about 2.2 s after it appears, until one photograph matches.
    sleep "$(awk -v t="$appeared" -v now="$(date +%s.%N)" 'BEGIN { d = t + 2.2 - now; print (d > 0 ? d : 0) }')"
    mkdir -p "$work/diff"
    wrong=unknown
    for try in 1 2 3 4 5 6 7 8; do
      import -window "$window" "$work/shot.png"
      kill -0 "$pid" 2>/dev/null || fail "the show ended early"
      size=$("$convert" "$work/shot.png" -format '%w %h' info:)
      "$convert" "$work/shot.png" -depth 8 rgb:"$work/shot.rgb"
      # shellcheck disable=SC2086 # width and height as two arguments
      if wrong=$("$check" window "$work/shot.rgb" $size "$work/w/frame-000200.raw" "$work/diff"); then
        wrong=0
        break
      fi
      sleep 0.2
    done
    if [ "$wrong" != 0 ]; then
      out=${TRILLDAX_BINARY_DIR}/test-output/capture_window
      mkdir -p "$out"
      for f in expected actual diff; do "$convert" "$work/diff/$f.ppm" "$out/$f.png"; done
      cp "$work/shot.png" "$out/window.png"
      fail "$wrong of 64000 pixels differ between the window and the capture; see $out/{expected,actual,diff,window}.png"
    fi
    ;;

  *) fail "unknown case" ;;
esac
