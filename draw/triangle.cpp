// Textured triangles: an integer edge walker with an affine texture mapping.
//
//   draw_textured_triangle(dst, vertices, texture)
//       fills the triangle given by vertices[0..2], in any order and either
//       winding, on a buffer with rows of 320 bytes, with texels of a 256 x 256
//       texture that repeats in both directions. Each pixel gets its texel byte
//       unchanged.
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
// apart. Inside these bounds every intermediate fits in 32 bits (the
// gradient's product alone is formed in 64) and every pixel written lies in
// the 320 x 200 buffer. A triangle outside them draws nothing. Three vertices
// on one row, or a middle vertex exactly on the long side, draw nothing too.
//
// Caveat: the two sides' state lives in this module (as the walker steps it
// between segments), so one triangle at a time: not reentrant, not for two
// threads at once.
#include "draw/triangle.h"

#include <cstdint>
#include <initializer_list>

namespace draw {
namespace {

constexpr std::int32_t row_stride = 320;

// The state of the two sides. A chain lists its side's vertices from the
// bottom up; segment k runs from chain[k] (upper end) to chain[k - 1].
std::int32_t right_x, right_x_step;
std::int32_t right_rows;
std::int32_t right_segment;
const tex_vertex* right_chain[3];

std::int32_t left_x, left_x_step;
std::int32_t left_u, left_u_step;
std::int32_t left_v, left_v_step;
std::int32_t left_rows;
std::int32_t left_segment;
const tex_vertex* left_chain[3];

// Sets up the right side's current segment; returns its height in rows, 0
// (changing nothing) for a horizontal one.
std::int32_t setup_right_edge() {
  const tex_vertex& a = *right_chain[right_segment];
  const tex_vertex& b = *right_chain[right_segment - 1];
  const std::int32_t rows = b.y - a.y;
  if (rows == 0) return 0;
  right_x = a.x * 65536;
  right_x_step = ((b.x - a.x) * 65536) / rows;
  right_rows = rows;
  return rows;
}

// As setup_right_edge, and u and v along the side in 16.16 texels.
std::int32_t setup_left_edge() {
  const tex_vertex& a = *left_chain[left_segment];
  const tex_vertex& b = *left_chain[left_segment - 1];
  const std::int32_t rows = b.y - a.y;
  if (rows == 0) return 0;
  left_x = a.x * 65536;
  left_x_step = ((b.x - a.x) * 65536) / rows;
  left_u = a.u * 1024;
  left_u_step = ((b.u - a.u) * 1024) / rows;
  left_v = a.v * 1024;
  left_v_step = ((b.v - a.v) * 1024) / rows;
  left_rows = rows;
  return rows;
}

constexpr bool inside_frame(const tex_vertex& p) {
  return p.x >= 0 && p.x <= 320 && p.y >= 0 && p.y <= 200;
}

constexpr bool texture_coordinate_in_range(std::int32_t c) {
  return c > -(1 << 21) && c < (1 << 21);
}

// Apart by at most 32767; both already below 2^21 in magnitude, so the
// difference itself cannot overflow.
constexpr bool close(std::int32_t a, std::int32_t b) {
  const std::int32_t diff = a - b;
  return diff >= -32767 && diff <= 32767;
}

bool within_contract(const tex_vertex& p0, const tex_vertex& p1, const tex_vertex& p2) {
  for (const tex_vertex* p : {&p0, &p1, &p2}) {
    if (!inside_frame(*p) || !texture_coordinate_in_range(p->u) ||
        !texture_coordinate_in_range(p->v))
      return false;
  }
  return close(p0.u, p1.u) && close(p1.u, p2.u) && close(p0.u, p2.u) && close(p0.v, p1.v) &&
         close(p1.v, p2.v) && close(p0.v, p2.v);
}

// Per-pixel step (8.8 texels) of one texture coordinate across a row. e is
// 65536 times the coordinate's change from the middle vertex to the long
// side along the middle row, d that distance in 16.16 pixels.
std::int32_t pixel_step(std::int32_t e, std::int32_t d) {
  const std::int64_t g = (std::int64_t{e} * 1024) / d;  // |d| >= 4096: fits 32 bits
  return static_cast<std::int32_t>(g) >> 8;
}

}  // namespace

void draw_textured_triangle(std::uint8_t* dst, const tex_vertex* vertices,
                            const std::uint8_t* texture) {
  const tex_vertex* p0 = &vertices[0];
  const tex_vertex* p1 = &vertices[1];
  const tex_vertex* p2 = &vertices[2];
  if (!within_contract(*p0, *p1, *p2)) return;

  // Top to bottom, exchanging only on a strictly greater y.
  const tex_vertex* swap;
  if (p0->y > p1->y) swap = p0, p0 = p1, p1 = swap;
  if (p0->y > p2->y) swap = p0, p0 = p2, p2 = swap;
  if (p1->y > p2->y) swap = p1, p1 = p2, p2 = swap;

  const std::int32_t height = p2->y - p0->y;
  if (height == 0) return;

  // Where the long side P0-P2 crosses the middle row, as a fraction of the
  // height (0 .. 65536), and the middle vertex's distance from it there.
  const std::int32_t t = ((p1->y - p0->y) * 65536) / height;
  std::int32_t d = t * (p2->x - p0->x) + (p0->x - p1->x) * 65536;
  if (d == 0) return;  // collinear

  if (d > 0) {  // middle vertex on the left
    left_chain[0] = p2, left_chain[1] = p1, left_chain[2] = p0;
    left_segment = 2;
    right_chain[0] = p2, right_chain[1] = p0;
    right_segment = 1;
    if (setup_right_edge() == 0) return;
    if (setup_left_edge() == 0) {  // flat top: start on the lower segment
      left_segment = 1;
      if (setup_left_edge() == 0) return;
    }
  } else {  // middle vertex on the right
    right_chain[0] = p2, right_chain[1] = p1, right_chain[2] = p0;
    right_segment = 2;
    left_chain[0] = p2, left_chain[1] = p0;
    left_segment = 1;
    if (setup_left_edge() == 0) return;
    if (setup_right_edge() == 0) {
      right_segment = 1;
      if (setup_right_edge() == 0) return;
    }
  }

  // A middle vertex closer than 1/16 pixel to the long side would make the
  // gradients arbitrarily steep: the quotients would leave 32 bits and the
  // per-pixel sums overflow. Treat it as 1/16 pixel away, keeping the side.
  if (d > 0 && d < 4096) d = 4096;
  if (d < 0 && d > -4096) d = -4096;

  const std::int32_t du = pixel_step(t * (p2->u - p0->u) + (p0->u - p1->u) * 65536, d);
  const std::int32_t dv = pixel_step(t * (p2->v - p0->v) + (p0->v - p1->v) * 65536, d);

  std::uint8_t* row = dst + row_stride * p0->y;
  for (;;) {
    const std::int32_t xl = left_x >> 16;
    const std::int32_t count = (right_x >> 16) - xl;
    if (count > 0) {
      std::int32_t u = left_u >> 8;
      std::int32_t v = left_v >> 8;
      std::uint8_t* pixel = row + xl;
      for (std::int32_t n = count; n != 0; --n) {
        *pixel++ = texture[(v & 0xFF00) + ((u & 0xFF00) >> 8)];
        u += du;
        v += dv;
      }
    }
    row += row_stride;

    if (--left_rows == 0) {
      if (--left_segment == 0) return;
      if (setup_left_edge() == 0) return;  // flat bottom
    } else {
      left_x += left_x_step;
      left_u += left_u_step;
      left_v += left_v_step;
    }
    if (--right_rows == 0) {
      if (--right_segment == 0) return;
      if (setup_right_edge() == 0) return;
    } else {
      right_x += right_x_step;
    }
  }
}

}  // namespace draw
