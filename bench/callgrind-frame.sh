#!/usr/bin/env bash
# Counts the instructions of whole main-show frames with valgrind's callgrind:
# the palette step, the stars, the flag, the scroller, the retrace wait, the
# present into the emulated frame buffer and the clear, without the music.
# A count that does not depend on how busy the machine is.
#
#   bench/callgrind-frame.sh [BUILD_DIR]    (default: build)
#
# Build the driver first: cmake --build BUILD_DIR --target frame_callgrind_driver
#
# Two stretches of the show are measured, each through measured_frame() of
# bench/frame_callgrind_driver.cpp:
#   rest    main-show frames 300..555: every wave phase once, no palette write
#   flash   frames 1656..1955: the white flash, one faded palette per frame,
#           with the flag's switch in the middle
# For each it prints the instructions per frame and their ratio to a floor:
# one store per non-background pixel of the presented frame, plus the 128000
# bytes that the present and the clear move, at 32 bytes per instruction.
# Then the functions the rest stretch spends its instructions in.
set -euo pipefail

source "$(dirname "$0")/callgrind-common.sh"
driver=$(callgrind_driver callgrind-frame.sh frame_callgrind_driver "${1:-build}")

# For copies this large glibc uses rep movsb / rep stosb, which callgrind
# counts as one instruction per byte; on the hardware each is one instruction
# running at the cache's speed. The thresholds below make glibc take its
# 32-byte vector loops instead, whose count is what the hardware does.
export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=4294967295:glibc.cpu.x86_rep_stosb_threshold=4294967295

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # name first count
  local out="$work/callgrind.$1"
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='measured_frame*' \
    "$driver" "$2" "$3" >"$work/driver.$1" 2>"$work/valgrind.$1.log"
  local ir pixels frames hash
  ir=$(awk '$1 == "totals:" { print $2 }' "$out")
  frames=$(awk '$1 == "frames" { print $2 }' "$work/driver.$1")
  pixels=$(awk '$1 == "pixels" { print $2 }' "$work/driver.$1")
  hash=$(awk '$1 == "hash" { print $2 }' "$work/driver.$1")
  awk -v n="$1" -v ir="$ir" -v px="$pixels" -v f="$frames" -v h="$hash" 'BEGIN {
    per = ir / f; floor = px / f + 128000 / 32
    printf "%-6s %5d frames  %8.0f instructions/frame  %6.0f pixels/frame  floor %6.0f  ratio %5.2f  hash %s\n",
      n, f, per, px / f, floor, per / floor, h }'
}

measure rest 300 256
measure flash 1656 300
echo
echo "where a frame of the rest stretch spends its instructions (self, per frame):"
callgrind_annotate --threshold=99.5 "$work/callgrind.rest" 2>/dev/null | awk -v f=256 '
  /file:function/ { table = 1; next }
  table && /^-- / { exit }
  table && /^ *[0-9,]+ \(/ {
    ir = $1; gsub(",", "", ir)
    name = $0; sub(/^ *[0-9,]+ \( *[0-9.]+%\) +/, "", name); sub(/ \[.*$/, "", name)
    gsub(/\(anonymous namespace\)/, "{anonymous}", name)
    sub(/\(.*$/, "", name)    # the function without its parameters
    sub(/^[^:]*:/, "", name)  # and without the file it was found in
    self[name] += ir
  }
  END { for (name in self) printf "  %8.0f  %s\n", self[name] / f, name }' | sort -rn
