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
#pragma once

#include <cstddef>
#include <cstdint>

namespace effects {

inline constexpr const char* title_caption = "GRAVELKNIGHTS";

void draw_title_caption(std::uint8_t* back_buffer);
void draw_scroller(std::uint8_t* back_buffer, std::int32_t show_frame);

// The x of the first glyph of a text of `length` characters in main-show frame
// show_frame: 320 - (show_frame mod (16 * length + 336)), show_frame taken as
// unsigned 32-bit.
std::int32_t scroller_x(std::int32_t show_frame, std::size_t length);

}  // namespace effects
