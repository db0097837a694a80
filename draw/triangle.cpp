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
// Cost: no division or multiplication per row or pixel. A pixel is two masks,
// a shift and an addition for its texel's offset, the texel's load and store
// and the two counters' steps: 8 instructions on x86-64, with the span
// unrolled by four. The segment setups are inlined into the walker; the
// flag's triangles, some 17 pixels each, spend about as much in set-up and
// row stepping as in their pixels.
//
// Caveat: the two sides' state lives in this module (as the walker steps it
// between segments), so one triangle at a time: not reentrant, not for two
// threads at once.
#include "draw/triangle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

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
// (changing nothing) for a horizontal one. Inlined at each call, so the walker
// takes the fresh values straight from registers.
[[gnu::always_inline]] inline std::int32_t setup_right_edge() {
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
[[gnu::always_inline]] inline std::int32_t setup_left_edge() {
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

// A texture coordinate moved up by 2^21 - 1 in unsigned arithmetic: it lies
// in 0 .. 2^22 - 2 exactly when the coordinate's magnitude is below 2^21, and
// differences between moved coordinates are the coordinates' own.
constexpr std::uint32_t biased(std::int32_t c) {
  return static_cast<std::uint32_t>(c) + ((1u << 21) - 1);
}

// Three texture coordinates each of magnitude below 2^21 and at most 32767
// apart: the largest moved one in range, and the spread from the smallest.
constexpr bool coordinates_in_range(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::uint32_t lo = std::min({biased(a), biased(b), biased(c)});
  const std::uint32_t hi = std::max({biased(a), biased(b), biased(c)});
  return hi <= (1u << 22) - 2 && hi - lo <= 32767u;
}

// The texture coordinates' part of the contract, in full.
bool texture_in_range(const tex_vertex& p0, const tex_vertex& p1, const tex_vertex& p2) {
  return coordinates_in_range(p0.u, p1.u, p2.u) && coordinates_in_range(p0.v, p1.v, p2.v);
}

// The contract, for vertices already sorted by row. Columns are compared as
// unsigned, so one test per vertex also turns away a negative x. Texture
// coordinates that all lie in 0 .. 32767, as the flag's do, meet their part
// of the contract by that alone: one test of the six ORed together, and the
// full test only for the others.
bool within_contract(const tex_vertex& p0, const tex_vertex& p1, const tex_vertex& p2) {
  const std::uint32_t widest = std::max({static_cast<std::uint32_t>(p0.x),
                                         static_cast<std::uint32_t>(p1.x),
                                         static_cast<std::uint32_t>(p2.x)});
  if (p0.y < 0 || p2.y > 200 || widest > 320u) return false;
  const std::uint32_t texture_bits =
      static_cast<std::uint32_t>(p0.u | p1.u | p2.u | p0.v | p1.v | p2.v);
  return texture_bits <= 32767u || texture_in_range(p0, p1, p2);
}

// Per-pixel step (8.8 texels) of one texture coordinate across a row. e is
// 65536 times the coordinate's change from the middle vertex to the long
// side along the middle row, d that distance in 16.16 pixels.
std::int32_t pixel_step(std::int32_t e, std::int32_t d) {
  const std::int64_t g = (std::int64_t{e} * 1024) / d;  // |d| >= 4096: fits 32 bits
  return static_cast<std::int32_t>(g) >> 8;
}

// Fills the count > 0 pixels that end just before `end` with texels from the
// 8.8 counters u and v, stepped by du and dv after each pixel. Unrolled by
// four: the index runs up from a multiple of 4 below 0 to 0, and the first
// group enters part-way, so a span of any length costs the same per pixel
// and the loop's only test is the index reaching 0. The counters are
// unsigned: their low 16 bits, all that the masks read, are the same as in
// signed arithmetic, and the texel offset needs no sign extension. Kept out
// of line: on its own the loop gets the registers it needs, where inlined
// into the walker it spills a step or copies a register every pixel.
[[gnu::noinline]] void fill_span(std::uint8_t* end, std::int32_t count, std::uint32_t u,
                                 std::uint32_t v, std::uint32_t du, std::uint32_t dv,
                                 const std::uint8_t* texture) {
  const auto texel = [&] {
    const std::uint8_t t = texture[(v & 0xFF00u) + ((u & 0xFF00u) >> 8)];
    u += du;
    v += dv;
    return t;
  };
  std::ptrdiff_t i = -static_cast<std::ptrdiff_t>((count + 3) & ~3);
  switch (count & 3) {
    case 0:
      do {
        end[i] = texel();
        [[fallthrough]];
        case 3:
          end[i + 1] = texel();
          [[fallthrough]];
        case 2:
          end[i + 2] = texel();
          [[fallthrough]];
        case 1:
          end[i + 3] = texel();
          i += 4;
      } while (i != 0);
  }
}

}  // namespace

void draw_textured_triangle(std::uint8_t* dst, const tex_vertex* vertices,
                            const std::uint8_t* texture) {
  const tex_vertex* p0 = &vertices[0];
  const tex_vertex* p1 = &vertices[1];
  const tex_vertex* p2 = &vertices[2];

  // Top to bottom, exchanging only on a strictly greater y.
  const tex_vertex* swap;
  if (p0->y > p1->y) swap = p0, p0 = p1, p1 = swap;
  if (p0->y > p2->y) swap = p0, p0 = p2, p2 = swap;
  if (p1->y > p2->y) swap = p1, p1 = p2, p2 = swap;

  if (!within_contract(*p0, *p1, *p2)) return;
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

  const auto du = static_cast<std::uint32_t>(
      pixel_step(t * (p2->u - p0->u) + (p0->u - p1->u) * 65536, d));
  const auto dv = static_cast<std::uint32_t>(
      pixel_step(t * (p2->v - p0->v) + (p0->v - p1->v) * 65536, d));

  std::uint8_t* row = dst + row_stride * p0->y;
  for (;;) {
    const std::int32_t xr = right_x >> 16;
    const std::int32_t count = xr - (left_x >> 16);
    if (count > 0)
      fill_span(row + xr, count, static_cast<std::uint32_t>(left_u >> 8),
                static_cast<std::uint32_t>(left_v >> 8), du, dv, texture);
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
