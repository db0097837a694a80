#include "draw/triangle.h"

namespace draw {

void draw_textured_triangle(std::uint8_t*, const tex_vertex*, const std::uint8_t*) {}

}  // namespace draw
