// Textured triangles: an integer edge walker with an affine texture mapping.
//
//   draw_textured_triangle(dst, vertices, texture)
//       fills the triangle given by vertices[0..2], in any order and either
//       winding, on a 320 x 200 buffer (rows of 320 bytes), with texels of a
//       256 x 256 texture that repeats in both directions. Each pixel gets its
//       texel byte unchanged.
//
// Coverage: rows top.y .. bottom.y - 1, and in each row the columns
// floor(left x) .. floor(right x) - 1, where a side's x in the k-th row of a
// segment from A to B is A.x * 65536 + k * ((B.x - A.x) * 65536 / rows). Both
// sides use that one rule, so two triangles that share an edge meet on it
// without a gap and without drawing a pixel twice.
//
// Mapping: u and v (1/64 texel) are stepped down the left side in 16.16 and
// across each row in 8.8 by constant per-pixel steps, which come from the
// middle vertex's row alone. The first pixel of a row takes the left side's
// u and v for that row as they are, with no correction for the fraction of
// the left x. Texels are addressed by masks: column floor(U / 256) mod 256,
// row floor(V / 256) mod 256.
//
// Contract: every vertex within 0 <= x <= 320 and 0 <= y <= 200, u and v of
// magnitude below 2^21, and the u and v of any two vertices less than 32768
// apart. Inside these bounds every pixel written lies in the buffer. A
// triangle outside them draws nothing. Three vertices on one row, or a middle
// vertex exactly on the long side, draw nothing too.
//
// The call keeps no state of its own: triangles may be drawn from several
// threads at once into buffers of their own.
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

void draw_textured_triangle(std::uint8_t* dst, const tex_vertex* vertices,
                            const std::uint8_t* texture);

}  // namespace draw
