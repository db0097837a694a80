// The two texts of the show: the title caption and the scroller.
#pragma once

#include <cstdint>

namespace effects {

// "GRAVELKNIGHTS" above the logo, in every title frame.
void draw_title_caption(std::uint8_t* back_buffer);
// The scroll text at the position of main-show frame show_frame.
void draw_scroller(std::uint8_t* back_buffer, std::int32_t show_frame);

}  // namespace effects
