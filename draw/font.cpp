#include "draw/font.h"

namespace draw {

void draw_char(std::uint8_t*, std::uint8_t, std::int32_t, std::int32_t, std::uint8_t) {}
void draw_string(std::uint8_t*, const char*, std::int32_t, std::int32_t, std::uint8_t) {}

}  // namespace draw
