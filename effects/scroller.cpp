// The two texts of the show, in the 16 x 16 gradient font.
//
//   draw_title_caption(buf)   "GRAVELKNIGHTS" at (56, 30), base colour 40:
//                             columns 56..263, rows 30..45, every title frame.
//                             The 56 is a constant, not computed from the text.
//   draw_scroller(buf, f)     the scroll text at (scroller_x(f, n), 50), base
//                             colour 60, rows 50..65, every main-show frame.
//
// The scroller moves one pixel left per frame. A pass lasts P = 16n + 336
// frames for a text of n characters (measured every frame): it enters at
// x = 320, just off the right edge, its last column leaves the screen at
// x = 1 - 16n (frame P - 17 of the pass), and for the 16 frames after that and
// the first frame of the next pass nothing of it shows. The frame counter is
// taken as unsigned, so the position stays in 320 - (P - 1) .. 320 for any
// count.
#include "effects/scroller.h"

#include <cstring>

#include "assets/assets.h"
#include "draw/font.h"

namespace effects {
namespace {

constexpr std::int32_t glyph_width = 16;
constexpr std::int32_t screen_width = 320;

}  // namespace

std::int32_t scroller_x(std::int32_t show_frame, std::size_t length) {
  const auto period = static_cast<std::uint64_t>(glyph_width) * length + screen_width + glyph_width;
  const std::uint64_t into_pass = static_cast<std::uint32_t>(show_frame) % period;
  // into_pass < period, which for any text that fits the scroll-text field is
  // far below 2^31.
  return screen_width - static_cast<std::int32_t>(into_pass);
}

void draw_title_caption(std::uint8_t* back_buffer) {
  draw::draw_string(back_buffer, title_caption, 56, 30, 40);
}

void draw_scroller(std::uint8_t* back_buffer, std::int32_t show_frame) {
  const std::size_t length = std::strlen(assets::scroll_text);
  draw::draw_string(back_buffer, assets::scroll_text, scroller_x(show_frame, length), 50, 60);
}

}  // namespace effects
