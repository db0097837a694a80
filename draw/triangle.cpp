// The textured triangle's walk (the manual is in triangle.h).
//
// After the sort by y, the triangle is two parts, from the top vertex's row
// to the middle vertex's and from there to the bottom (either may be empty: a
// flat top or bottom). The long side P0-P2 runs through both; the short side
// is set up afresh at the middle vertex from its exact position and u, v.
// Each side steps x (and the left side u and v) by constants per row, and a
// row steps U and V by the triangle's constant per-pixel steps: no division
// or multiplication per row or pixel. The set-up's quotients come from
// draw/quotients.h, exact and without a divide instruction.
//
// Only the low 16 bits of the row counters U and V ever reach a texel, so
// they are carried as unsigned words: their wrap-around is exact for the
// masks and can never overflow. Everything else fits 32 bits inside the
// contract (the gradient's product alone is formed in 64).
#include "draw/triangle.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "display/vga.h"
#include "draw/quotients.h"

namespace draw {
namespace {

constexpr std::int32_t row_stride = display::screen_width;

// One side of the part being walked: x in 16.16 pixels and, on the left side,
// u and v in 16.16 texels (1/64 texel times 1024), with their steps per row.
struct side {
  std::int32_t x, x_step;
  std::int32_t u, u_step;
  std::int32_t v, v_step;
};

// A segment from its upper end a to its lower end b, rows (> 0) rows high:
// each value starts at a's and steps by its change to b over the rows,
// truncated toward zero. The changes stay below 2^25: x by at most 320
// pixels, u and v by less than 32768.
[[gnu::always_inline]] inline side segment(const tex_vertex& a, const tex_vertex& b, std::int32_t rows) {
  return {a.x * 65536, divide_by_rows((b.x - a.x) * 65536, rows),
          a.u * 1024,  divide_by_rows((b.u - a.u) * 1024, rows),
          a.v * 1024,  divide_by_rows((b.v - a.v) * 1024, rows)};
}

bool within_contract(const tex_vertex& p0, const tex_vertex& p1, const tex_vertex& p2) {
  for (const tex_vertex* p : {&p0, &p1, &p2}) {
    if (p->x < 0 || p->x > display::screen_width || p->y < 0 || p->y > display::screen_height)
      return false;
    if (p->u <= -(1 << 21) || p->u >= (1 << 21) || p->v <= -(1 << 21) || p->v >= (1 << 21))
      return false;
  }
  const auto close = [](std::int32_t a, std::int32_t b, std::int32_t c) {
    const std::int32_t lo = std::min({a, b, c}), hi = std::max({a, b, c});
    return hi - lo <= 32767;
  };
  return close(p0.u, p1.u, p2.u) && close(p0.v, p1.v, p2.v);
}

// Per-pixel step (8.8 texels) of one texture coordinate across a row. e is
// 65536 times the coordinate's change from the middle vertex to the long
// side along the middle row, d that distance in 16.16 pixels.
std::uint32_t pixel_step(std::int32_t e, std::int32_t d) {
  const std::int64_t g = divide_wide(std::int64_t{e} * 1024, d);  // |e| < 2^31, |d| >= 4096: fits 32 bits
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(g) >> 8);
}

// rows (> 0) rows from `row` on, each filled between the two sides and
// followed by both sides' steps; the sides and `row` are left where the next
// row would start. Inlined into the walk, where the sides and `row` are plain
// locals: as arguments by reference they would be memory that every byte
// stored through `row` may alias, reloaded and stored again per pixel.
[[gnu::always_inline]] inline void fill_rows(std::uint8_t*& row, std::int32_t rows, side& left, side& right,
                                             std::uint32_t du, std::uint32_t dv, const std::uint8_t* texture) {
  for (; rows > 0; --rows) {
    const std::int32_t xl = left.x >> 16, xr = right.x >> 16;
    auto u = static_cast<std::uint32_t>(left.u >> 8);
    auto v = static_cast<std::uint32_t>(left.v >> 8);
    for (std::int32_t x = xl; x < xr; ++x) {
      row[x] = texture[(v & 0xFF00u) | ((u & 0xFF00u) >> 8)];
      u += du;
      v += dv;
    }
    row += row_stride;
    left.x += left.x_step, left.u += left.u_step, left.v += left.v_step;
    right.x += right.x_step;
  }
}

// The triangle's two parts, from the sorted vertices p0, p1, p2 (either part
// may be empty). The short side is the left one when the middle vertex lies
// left of the long side: a constant of each instance, so that both sides stay
// in registers.
template <bool middle_on_left>
[[gnu::always_inline]] inline void fill_parts(std::uint8_t* row, const tex_vertex& p0, const tex_vertex& p1,
                                              const tex_vertex& p2, std::uint32_t du, std::uint32_t dv,
                                              const std::uint8_t* texture) {
  side long_side = segment(p0, p2, p2.y - p0.y);
  side short_side{};
  side& left = middle_on_left ? short_side : long_side;
  side& right = middle_on_left ? long_side : short_side;
  const std::int32_t upper = p1.y - p0.y;
  const std::int32_t lower = p2.y - p1.y;
  if (upper > 0) {
    short_side = segment(p0, p1, upper);
    fill_rows(row, upper, left, right, du, dv, texture);
  }
  if (lower > 0) {
    short_side = segment(p1, p2, lower);
    fill_rows(row, lower, left, right, du, dv, texture);
  }
}

}  // namespace

void draw_textured_triangle(std::uint8_t* dst, const tex_vertex* vertices,
                            const std::uint8_t* texture) {
  const tex_vertex* p0 = &vertices[0];
  const tex_vertex* p1 = &vertices[1];
  const tex_vertex* p2 = &vertices[2];
  if (!within_contract(*p0, *p1, *p2)) return;

  // Top to bottom, exchanging only on a strictly greater y.
  if (p0->y > p1->y) std::swap(p0, p1);
  if (p0->y > p2->y) std::swap(p0, p2);
  if (p1->y > p2->y) std::swap(p1, p2);
  const std::int32_t height = p2->y - p0->y;
  if (height == 0) return;

  // Where the long side crosses the middle row, as a fraction of the height
  // (0 .. 65536), and the middle vertex's distance from it there: positive
  // when the middle vertex lies left of the long side.
  const std::int32_t t = divide_by_rows((p1->y - p0->y) * 65536, height);
  std::int32_t d = t * (p2->x - p0->x) + (p0->x - p1->x) * 65536;
  if (d == 0) return;  // collinear
  const bool middle_on_left = d > 0;

  // A middle vertex closer than 1/16 pixel to the long side would make the
  // gradients arbitrarily steep: the quotients would leave 32 bits. Treat it
  // as 1/16 pixel away, keeping the side.
  if (d > 0 && d < 4096) d = 4096;
  if (d < 0 && d > -4096) d = -4096;
  const std::uint32_t du = pixel_step(t * (p2->u - p0->u) + (p0->u - p1->u) * 65536, d);
  const std::uint32_t dv = pixel_step(t * (p2->v - p0->v) + (p0->v - p1->v) * 65536, d);

  std::uint8_t* row = dst + row_stride * p0->y;
  if (middle_on_left)
    fill_parts<true>(row, *p0, *p1, *p2, du, dv, texture);
  else
    fill_parts<false>(row, *p0, *p1, *p2, du, dv, texture);
}

}  // namespace draw
