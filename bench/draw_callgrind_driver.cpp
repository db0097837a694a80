// A fixed sequence of the show's drawing loads, for counting instructions
// under valgrind (bench/callgrind-draw.sh): 256 flag frames, one per wave
// phase, then one pass of the scroller.
//
//   draw_callgrind_driver draw    draws the sequence and prints nothing else
//   draw_callgrind_driver count   prints the pixels each part writes, as
//                                 "flag_pixels N" (overlaps counted as often
//                                 as drawn) and "scroller_pixels N"
//
// The two are separate runs so that the counting's own drawing does not add
// to the instructions measured under valgrind.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "bench/draw_loads.h"
#include "display/vga.h"
#include "draw/font.h"

int main(int argc, char** argv) {
  const bool count = argc > 1 && std::strcmp(argv[1], "count") == 0;
  const std::vector<std::uint8_t> left = draw_bench::make_texture(0);
  const std::vector<std::uint8_t> right = draw_bench::make_texture(91);
  std::vector<std::uint8_t> buffer(display::frame_bytes, 0);

  long long flag_pixels = 0;
  for (int phase = 0; phase < 256; ++phase) {
    const draw_bench::flag_frame f = draw_bench::build_flag_frame(phase);
    if (count)
      flag_pixels += draw_bench::flag_frame_pixels(f);
    else
      draw_bench::draw_flag_frame(buffer.data(), f, left.data(), right.data());
  }

  const std::span<const std::uint8_t> sheet(assets::font_sheet, assets::font_sheet_bytes);
  const char* text = assets::scroll_text;
  const auto period = static_cast<std::int32_t>(16 * std::strlen(text) + 336);
  long long scroller_pixels = 0;
  for (std::int32_t frame = 0; frame < period; ++frame) {
    if (count) std::memset(buffer.data(), 0, buffer.size());
    draw::draw_string_from(sheet, buffer.data(), text, display::screen_width - frame, 50, 60);
    if (count)
      for (const std::uint8_t p : buffer) scroller_pixels += p != 0;
  }

  if (count)
    std::printf("flag_frames 256\nflag_pixels %lld\nscroller_frames %d\nscroller_pixels %lld\n",
                flag_pixels, static_cast<int>(period), scroller_pixels);
  return 0;
}
