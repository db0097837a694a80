// The textured triangle against a model that follows the walker's steps one
// by one, with nothing made faster: the sort, H and d, the setups of both
// sides, the clamp, the gradients and every row and pixel in turn. Both must
// write the same bytes for many seeded triangles inside the contract, over
// all its ranges (texture coordinates near +-2^21 and 32767 apart, flat tops
// and bottoms, slivers, spans of every length), and nothing outside it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "draw/triangle.h"

namespace {

using draw::tex_vertex;
using buffer = std::vector<std::uint8_t>;

// One side of the triangle, left or right. chain lists its vertices from the bottom up, so the
// segment being walked runs down from chain[segment] to chain[segment - 1], and segment 0 means
// the side is used up.
struct side {
  const tex_vertex* chain[3];
  // rows counts down what is left of the segment. x is in 16.16 pixels; u and v come in 1/64
  // texel, so * 1024 makes them 16.16 texels.
  std::int32_t segment, rows, x, x_step, u, u_step, v, v_step;
};

// A segment's setup: its height in rows, 0 (changing nothing) when flat.
std::int32_t setup(side& s, bool with_texture) {
  const tex_vertex& a = *s.chain[s.segment];
  const tex_vertex& b = *s.chain[s.segment - 1];
  const std::int32_t rows = b.y - a.y;
  if (rows == 0) return 0;
  s.x = a.x * 65536;
  s.x_step = ((b.x - a.x) * 65536) / rows;
  if (with_texture) {
    s.u = a.u * 1024;
    s.u_step = ((b.u - a.u) * 1024) / rows;
    s.v = a.v * 1024;
    s.v_step = ((b.v - a.v) * 1024) / rows;
  }
  s.rows = rows;
  return rows;
}

bool within_contract(const std::array<tex_vertex, 3>& p) {
  for (const tex_vertex& a : p) {
    if (a.x < 0 || a.x > 320 || a.y < 0 || a.y > 200) return false;
    if (a.u <= -(1 << 21) || a.u >= (1 << 21) || a.v <= -(1 << 21) || a.v >= (1 << 21)) return false;
    // Both orders of a pair come up, so this one-sided test bounds the difference either way. The
    // limit keeps t * (a2 - a0) in the model, at most 65536 * 32767, within 32 bits.
    for (const tex_vertex& b : p)
      if (a.u - b.u > 32767 || a.v - b.v > 32767) return false;
  }
  return true;
}

void model(std::uint8_t* dst, const std::array<tex_vertex, 3>& vertices, const std::uint8_t* texture) {
  if (!within_contract(vertices)) return;
  const tex_vertex* p0 = &vertices[0];
  const tex_vertex* p1 = &vertices[1];
  const tex_vertex* p2 = &vertices[2];
  if (p0->y > p1->y) std::swap(p0, p1);
  if (p0->y > p2->y) std::swap(p0, p2);
  if (p1->y > p2->y) std::swap(p1, p2);
  const std::int32_t h = p2->y - p0->y;
  if (h == 0) return;
  // t is the middle vertex's share of the height in 1/65536. d is the long side's x on that row
  // minus p1's x, in 16.16: above 0 the middle vertex lies on the left, which then gets two
  // segments. For (10, 10), (20, 10), (10, 20), t is 0 and d is -10 * 65536, so the right side
  // gets them.
  const std::int32_t t = ((p1->y - p0->y) * 65536) / h;
  std::int32_t d = t * (p2->x - p0->x) + (p0->x - p1->x) * 65536;
  if (d == 0) return;
  side left{}, right{};
  side& two = d > 0 ? left : right;
  side& one = d > 0 ? right : left;
  two.chain[0] = p2, two.chain[1] = p1, two.chain[2] = p0, two.segment = 2;
  one.chain[0] = p2, one.chain[1] = p0, one.segment = 1;
  if (setup(one, &one == &left) == 0) return;
  // A flat top has no rows between p0 and p1, so the side starts at p1 instead.
  if (setup(two, &two == &left) == 0) {
    two.segment = 1;
    if (setup(two, &two == &left) == 0) return;
  }
  // At least 1/16 pixel, sign kept: e * 1024 can come near 2^41, and dividing by 4096 brings it to
  // 2^29, which fits the 32-bit cast. The sides are chosen already, so this changes only the
  // gradients.
  if (d > 0 && d < 4096) d = 4096;
  if (d < 0 && d > -4096) d = -4096;
  const auto step = [&](std::int32_t a0, std::int32_t a1, std::int32_t a2) {
    const std::int32_t e = t * (a2 - a0) + (a0 - a1) * 65536;
    // The result is in 1/256 texel per pixel. The division truncates toward 0, but the shift
    // rounds down: a quotient of -98 gives -1, not 0.
    return static_cast<std::int32_t>((std::int64_t{e} * 1024) / d) >> 8;
  };
  const std::int32_t du = step(p0->u, p1->u, p2->u);
  const std::int32_t dv = step(p0->v, p1->v, p2->v);
  std::uint8_t* row = dst + 320 * p0->y;
  for (;;) {
    const std::int32_t xl = left.x >> 16, xr = right.x >> 16;
    std::int32_t u = left.u >> 8, v = left.v >> 8;
    // xr is left out, so a side at x = 320 writes column 319 last. The masks wrap the texel modulo
    // 256, negative values too: u = -4 here is column 255.
    for (std::int32_t x = xl; x < xr; ++x) {
      row[x] = texture[(v & 0xFF00) + ((u & 0xFF00) >> 8)];
      u += du;
      v += dv;
    }
    row += 320;
    // At a joint, setup restarts from the vertex itself, dropping the truncation gathered so far:
    // 1 pixel over 6 rows steps by 10922 and reaches 65532, still column 0, where the vertex gives
    // 65536, column 1. A flat bottom returns 0 and ends the walk.
    if (--left.rows == 0) {
      if (--left.segment == 0 || setup(left, true) == 0) return;
    } else {
      left.x += left.x_step, left.u += left.u_step, left.v += left.v_step;
    }
    if (--right.rows == 0) {
      if (--right.segment == 0 || setup(right, false) == 0) return;
    } else {
      right.x += right.x_step;
    }
  }
}

TEST(TexturedTriangleModel, DrawsTheSameBytesAsTheWalkersSteps) {
  std::mt19937 gen{31};
  // Takes the raw generator output modulo the range, so the cases do not depend on a library's
  // distribution.
  const auto in = [&](std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(gen() % static_cast<std::uint64_t>(hi - lo + 1)));
  };
  buffer texture(65536);
  for (auto& t : texture) t = static_cast<std::uint8_t>(gen());

  const struct {
    const char* what;
    int count;
    std::int32_t x_lo, x_hi, y_band, uv_base, uv_spread;
  } kinds[] = {
      {"anywhere", 3000, 0, 320, 200, 0, 20000},
      {"flat tops, flat bottoms, shared rows", 3000, 0, 320, 4, 0, 20000},
      {"coordinates near +2^21, 32767 apart", 1000, 0, 320, 200, (1 << 21) - 32768, 32767},
      {"coordinates near -2^21, 32767 apart", 1000, 0, 320, 200, -(1 << 21) + 1, 32767},
      {"small, as the flag's", 3000, 120, 160, 12, 1000, 2000},
      {"past the contract's edges", 2000, -2, 322, 200, -(1 << 21) - 2, 1 << 22},
  };
  for (const auto& k : kinds) {
    for (int n = 0; n < k.count; ++n) {
      std::array<tex_vertex, 3> tri;
      // Starts up to 2 rows outside the frame at either end, so each kind can also yield triangles
      // that must leave the background untouched.
      const std::int32_t top = in(-2, 202 - k.y_band);
      for (auto& p : tri)
        p = {in(k.x_lo, k.x_hi), top + in(0, k.y_band), k.uv_base + in(0, k.uv_spread),
             k.uv_base + in(0, k.uv_spread)};
      // Every eighth a sliver: the middle vertex moved onto the long side.
      if (n % 8 == 0 && tri[2].y != tri[0].y)
        tri[1].x = tri[0].x + (tri[2].x - tri[0].x) * (tri[1].y - tri[0].y) / (tri[2].y - tri[0].y);
      buffer expected(64000, 5), got(64000, 5);
      model(expected.data(), tri, texture.data());
      draw::draw_textured_triangle(got.data(), tri.data(), texture.data());
      // Called only when the comparison fails, so passing triangles build no text.
      const auto where = [&] {
        std::ostringstream s;
        s << k.what << ", triangle " << n << ": (" << tri[0].x << ", " << tri[0].y << ") ("
          << tri[1].x << ", " << tri[1].y << ") (" << tri[2].x << ", " << tri[2].y << ")";
        return s.str();
      };
      ASSERT_EQ(got, expected) << where();
    }
  }
}

}  // namespace
