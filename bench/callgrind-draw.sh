#!/usr/bin/env bash
# Counts the instructions the drawing primitives execute for the show's loads,
# with valgrind's callgrind: a count that does not depend on how busy the
# machine is. Runs draw_callgrind_driver (bench/draw_callgrind_driver.cpp):
# 256 flag frames of 288 textured triangles, then one pass of the scroller.
# Prints instructions per pixel written for draw_textured_triangle and for
# draw_string_from (with draw_char_from inside it).
#
#   bench/callgrind-draw.sh [BUILD_DIR]    (default: build)
#
# Build the driver first: cmake --build BUILD_DIR --target draw_callgrind_driver
set -euo pipefail

source "$(dirname "$0")/callgrind-common.sh"
driver=$(callgrind_driver callgrind-draw.sh draw_callgrind_driver "${1:-build}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

counts=$("$driver" count)
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$counts"; }

# Instructions inside one function and everything it calls.
instructions() {
  local out="$work/callgrind.$2"
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$1" "$driver" draw >/dev/null \
    2>"$work/valgrind.$2.log"
  awk '$1 == "totals:" { print $2 }' "$out"
}

flag_ir=$(instructions 'draw::draw_textured_triangle*' flag)
text_ir=$(instructions 'draw::draw_string_from*' text)

report() {  # name instructions pixels frames
  awk -v n="$1" -v ir="$2" -v px="$3" -v f="$4" 'BEGIN {
    printf "%-24s %12d instructions %10d pixels %5d frames  %6.2f instructions/pixel  %8.0f instructions/frame\n",
      n, ir, px, f, ir / px, ir / f }'
}
report draw_textured_triangle "$flag_ir" "$(value flag_pixels)" "$(value flag_frames)"
report draw_string_from "$text_ir" "$(value scroller_pixels)" "$(value scroller_frames)"
