// The two texts of the show: the title caption and the scroller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace effects {

inline constexpr const char* title_caption = "GRAVELKNIGHTS";

// "GRAVELKNIGHTS" above the logo, in every title frame.
void draw_title_caption(std::uint8_t* back_buffer);
// The scroll text at the position of main-show frame show_frame.
void draw_scroller(std::uint8_t* back_buffer, std::int32_t show_frame);

// The x of the first glyph of a text of `length` characters in main-show frame
// show_frame: 320 - (show_frame mod (16 * length + 336)), show_frame taken as
// unsigned 32-bit.
std::int32_t scroller_x(std::int32_t show_frame, std::size_t length);

}  // namespace effects
