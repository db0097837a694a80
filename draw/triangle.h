// Texture-mapped triangles: an integer edge walker over a 320-byte-stride buffer.
#pragma once

#include <cstdint>

namespace draw {

// One corner: destination pixel (x, y) and texture position (u, v) in 1/64 texel.
struct tex_vertex {
  std::int32_t x;
  std::int32_t y;
  std::int32_t u;
  std::int32_t v;
};

// Fills the triangle given by vertices[0..2] (any order) from a 256 x 256
// texture that wraps in both directions. Covers rows top .. bottom - 1 and in
// each row columns floor(left) .. floor(right) - 1.
void draw_textured_triangle(std::uint8_t* dst, const tex_vertex* vertices,
                            const std::uint8_t* texture);

namespace detail {

// The same pixels without the processor-specific instructions that
// draw_textured_triangle uses where it can: for tests that hold the two to
// each other.
void draw_textured_triangle_portable(std::uint8_t* dst, const tex_vertex* vertices,
                                     const std::uint8_t* texture);

}  // namespace detail
}  // namespace draw
