// The title caption and the scroller (the manual is in scroller.h).
#include "effects/scroller.h"

#include <cstring>

#include "assets/assets.h"
#include "display/vga.h"
#include "draw/font.h"

namespace effects {
namespace {

constexpr std::int32_t glyph_width = 16;
constexpr std::int32_t screen_width = display::screen_width;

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
