// The textured triangle: exact pixel sets of small triangles, the texel each
// pixel takes, degenerate and out-of-range triangles, and properties over many
// seeded random triangles and convex quads.
//
// A triangle is probed with three textures: one constant (which pixels are
// written), one holding each texel's column and one holding its row, so every
// pixel's texel is known exactly and a flip or transpose of the mapping shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "draw/triangle.h"

namespace {

using draw::tex_vertex;
using buffer = std::vector<std::uint8_t>;
using triangle = std::array<tex_vertex, 3>;

constexpr int width = 320;
constexpr int height = 200;

const buffer& column_texture() {
  static const buffer t = [] {
    buffer b(65536);
    for (int i = 0; i < 65536; ++i) b[i] = static_cast<std::uint8_t>(i & 255);
    return b;
  }();
  return t;
}

const buffer& row_texture() {
  static const buffer t = [] {
    buffer b(65536);
    for (int i = 0; i < 65536; ++i) b[i] = static_cast<std::uint8_t>(i >> 8);
    return b;
  }();
  return t;
}

const buffer& ink_texture() {
  static const buffer t(65536, 1);
  return t;
}

// The buffer is exactly 320 x 200, so AddressSanitizer sees any write past it.
buffer draw(const triangle& tri, const buffer& texture, std::uint8_t background = 0) {
  buffer b(width * height, background);
  draw::draw_textured_triangle(b.data(), tri.data(), texture.data());
  return b;
}

buffer coverage(const triangle& tri) { return draw(tri, ink_texture()); }

struct texel {
  int column, row;
  bool operator==(const texel&) const = default;
};

// The texel drawn at each covered pixel (-1, -1 where nothing is drawn).
std::vector<texel> texels(const triangle& tri) {
  const buffer ink = coverage(tri);
  const buffer columns = draw(tri, column_texture());
  const buffer rows = draw(tri, row_texture());
  std::vector<texel> out(width * height, texel{-1, -1});
  for (int i = 0; i < width * height; ++i)
    if (ink[i] != 0) out[i] = texel{columns[i], rows[i]};
  return out;
}

std::size_t count(const buffer& b) {
  return static_cast<std::size_t>(std::count_if(b.begin(), b.end(), [](std::uint8_t p) { return p != 0; }));
}

// Columns first..last (both included) of row y are set, nothing else of it.
void expect_row(const buffer& b, int y, int first, int last) {
  for (int x = 0; x < width; ++x)
    EXPECT_EQ(b[y * width + x] != 0, x >= first && x <= last) << "pixel (" << x << ", " << y << ")";
}

void expect_row_empty(const buffer& b, int y) { expect_row(b, y, 1, 0); }

TEST(TexturedTriangle, RightAngledTriangleCoversItsRowsAndTakesTexelsOneToOne) {
  const triangle tri{{{10, 10, 0, 0}, {20, 10, 640, 0}, {10, 20, 0, 640}}};
  const buffer ink = coverage(tri);
  EXPECT_EQ(count(ink), 55u);
  for (int k = 0; k < 10; ++k) expect_row(ink, 10 + k, 10, 19 - k);
  expect_row_empty(ink, 20);

  const std::vector<texel> got = texels(tri);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x <= 29 - y; ++x)
      EXPECT_EQ(got[y * width + x], (texel{x - 10, y - 10})) << "pixel (" << x << ", " << y << ")";
}

TEST(TexturedTriangle, SingleTopVertexLeavesItsRowEmpty) {
  const triangle tri{{{50, 10, 0, 0}, {60, 20, 0, 0}, {40, 20, 0, 0}}};
  const buffer ink = coverage(tri);
  EXPECT_EQ(count(ink), 90u);
  expect_row_empty(ink, 10);
  for (int k = 1; k <= 9; ++k) expect_row(ink, 10 + k, 50 - k, 49 + k);
  expect_row_empty(ink, 20);
}

TEST(TexturedTriangle, TexelsFollowTheAffineMappingAcrossAndDown) {
  // u grows to the right and v downward at different rates, so a transposed
  // or mirrored mapping gives other texels.
  const triangle tri{{{100, 50, 64 * 10, 64 * 20}, {140, 50, 64 * 50, 64 * 20}, {100, 70, 64 * 10, 64 * 80}}};
  const std::vector<texel> got = texels(tri);
  for (int y = 50; y < 70; ++y) {
    const int k = y - 50;
    for (int x = 100; x < 140 - 2 * k; ++x)
      EXPECT_EQ(got[y * width + x], (texel{10 + (x - 100), 20 + 3 * k})) << "pixel (" << x << ", " << y << ")";
  }
}

TEST(TexturedTriangle, DegenerateOrOutOfRangeTrianglesDrawNothing) {
  const struct {
    const char* what;
    triangle tri;
  } cases[] = {
      {"three vertices on one row", {{{10, 50, 0, 0}, {200, 50, 640, 0}, {90, 50, 0, 640}}}},
      {"collinear", {{{10, 10, 0, 0}, {30, 30, 640, 0}, {20, 20, 0, 640}}}},
      {"collinear, vertical", {{{40, 10, 0, 0}, {40, 90, 0, 0}, {40, 30, 0, 0}}}},
      {"x below 0", {{{-1, 10, 0, 0}, {20, 10, 0, 0}, {10, 20, 0, 0}}}},
      {"x above 320", {{{10, 10, 0, 0}, {321, 10, 0, 0}, {10, 20, 0, 0}}}},
      {"y below 0", {{{10, -1, 0, 0}, {20, 10, 0, 0}, {10, 20, 0, 0}}}},
      {"y above 200", {{{10, 10, 0, 0}, {20, 10, 0, 0}, {10, 201, 0, 0}}}},
      {"x far out", {{{INT32_MIN, 10, 0, 0}, {20, 10, 0, 0}, {INT32_MAX, 20, 0, 0}}}},
      {"u of 2^21", {{{10, 10, 1 << 21, 0}, {20, 10, 1 << 21, 0}, {10, 20, 1 << 21, 0}}}},
      {"v of -2^21", {{{10, 10, 0, -(1 << 21)}, {20, 10, 0, -(1 << 21)}, {10, 20, 0, -(1 << 21)}}}},
      {"u apart by 32768", {{{10, 10, 0, 0}, {20, 10, 32768, 0}, {10, 20, 0, 0}}}},
      {"v apart by 32768", {{{10, 10, 0, -16384}, {20, 10, 0, 0}, {10, 20, 0, 16384}}}},
  };
  for (const auto& c : cases) {
    const buffer b = draw(c.tri, ink_texture(), 7);
    EXPECT_EQ(b, buffer(width * height, 7)) << c.what;
  }
}

TEST(TexturedTriangle, TrianglesOnTheFramesBoundsStayInsideTheBuffer) {
  // Vertices on x = 320 and y = 200 are allowed: the last column and row of a
  // triangle are never drawn, so column 319 and row 199 are the last written.
  const triangle whole_upper{{{0, 0, 0, 0}, {320, 0, 0, 0}, {320, 200, 0, 0}}};
  const triangle whole_lower{{{0, 0, 0, 0}, {320, 200, 0, 0}, {0, 200, 0, 0}}};
  buffer b(width * height, 0);
  draw::draw_textured_triangle(b.data(), whole_upper.data(), ink_texture().data());
  draw::draw_textured_triangle(b.data(), whole_lower.data(), ink_texture().data());
  EXPECT_EQ(count(b), static_cast<std::size_t>(width * height)) << "the two halves tile the frame";
}

TEST(TexturedTriangle, TextureCoordinatesWrapModulo256) {
  const struct {
    std::int32_t u, v;
    texel expected;
  } cases[] = {
      {-64, 0, {255, 0}},       {257 * 64, 0, {1, 0}},   {0, -64, {0, 255}},
      {0, 257 * 64, {0, 1}},    {-1, -1, {255, 255}},     {256 * 64 + 63, 0, {0, 0}},
      {-256 * 64, 512 * 64, {0, 0}},
  };
  for (const auto& c : cases) {
    const triangle tri{{{10, 10, c.u, c.v}, {40, 10, c.u, c.v}, {10, 40, c.u, c.v}}};
    const std::vector<texel> got = texels(tri);
    for (int y = 10; y < 40; ++y)
      for (int x = 10; x < 50 - y; ++x)
        ASSERT_EQ(got[y * width + x], c.expected) << "u " << c.u << " v " << c.v << " at (" << x << ", " << y << ")";
  }
}

TEST(TexturedTriangle, NegativeCoordinatesAndStepsRoundDown) {
  // u falls by 29/64 texel over the 300-pixel top row: a per-pixel step of
  // -1/256 texel, so the row runs through columns 0, 255 (x = 1 .. 256) and
  // 254. Down the left side u falls by 1/64 texel over ten rows, so rows 11
  // and 12 start a fraction of a texel below 0, in column 255. Division
  // instead of the arithmetic shifts would round both toward 0.
  const triangle tri{{{0, 10, 0, 0}, {300, 10, -29, 0}, {0, 20, -1, 0}}};
  const std::vector<texel> got = texels(tri);
  for (int x = 0; x < 300; ++x)
    EXPECT_EQ(got[10 * width + x].column, x == 0 ? 0 : x <= 256 ? 255 : 254) << "x " << x;
  EXPECT_EQ(got[11 * width].column, 255);
  EXPECT_EQ(got[12 * width].column, 255);
}

TEST(TexturedTriangle, SliversCloserThanASixteenthOfAPixelStillDraw) {
  // Middle vertices to the right of the long side from (0, 0): by about 0.06
  // pixel, and by 1/65536 pixel (in exact terms on the side, but the side's
  // fraction at the middle row is truncated). Both draw the pixels their
  // sides enclose, each with the left side's u and v of its row: the left
  // side is the long one, which runs one texel column and two texel rows per
  // pixel row. The far-off u of the middle vertex would make an unclamped
  // gradient thousands of texels steep.
  const struct {
    triangle tri;
    std::vector<std::array<int, 2>> pixels;
  } cases[] = {
      {{{{0, 0, 0, 0}, {1, 46, 30000, 0}, {1, 49, 49 * 64, 49 * 128}}}, {{0, 46}, {0, 47}, {0, 48}}},
      {{{{0, 0, 0, 0}, {1, 6, 30000, 0}, {3, 18, 18 * 64, 18 * 128}}}, {{0, 6}}},
  };
  for (const auto& c : cases) {
    const std::vector<texel> got = texels(c.tri);
    std::vector<texel> expected(width * height, texel{-1, -1});
    for (const auto& [x, y] : c.pixels) expected[y * width + x] = texel{y, 2 * y};
    EXPECT_EQ(got, expected) << "middle vertex (" << c.tri[1].x << ", " << c.tri[1].y << ")";
  }
}

// Seeded triangles and quads for the properties below. The raw mt19937 output
// is fixed by the standard, so the cases are the same everywhere.
struct random_source {
  std::mt19937 gen{20261222};
  std::int32_t in(std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(gen() % static_cast<std::uint32_t>(hi - lo + 1));
  }
  tex_vertex vertex(std::int32_t y_lo, std::int32_t y_hi) {
    return {in(0, 320), in(y_lo, y_hi), in(-4000, 20000), in(-4000, 20000)};
  }
  triangle tri() {
    // Every fourth triangle from a narrow band of rows, so flat tops, flat
    // bottoms and shared rows come up often.
    const bool narrow = gen() % 4 == 0;
    const std::int32_t lo = narrow ? in(0, 195) : 0;
    const std::int32_t hi = narrow ? lo + 5 : 200;
    return {vertex(lo, hi), vertex(lo, hi), vertex(lo, hi)};
  }
};

TEST(TexturedTriangle, AllSixVertexOrdersGiveTheSamePixels) {
  random_source rnd;
  for (int n = 0; n < 400; ++n) {
    const triangle tri = rnd.tri();
    std::array<int, 3> order{0, 1, 2};
    const buffer reference = draw(tri, column_texture(), 3);
    const buffer reference_rows = draw(tri, row_texture(), 3);
    while (std::next_permutation(order.begin(), order.end())) {
      const triangle permuted{tri[order[0]], tri[order[1]], tri[order[2]]};
      ASSERT_EQ(draw(permuted, column_texture(), 3), reference) << "triangle " << n;
      ASSERT_EQ(draw(permuted, row_texture(), 3), reference_rows) << "triangle " << n;
    }
  }
}

TEST(TexturedTriangle, WritesOnlyWithinItsRowsAndBetweenItsVerticesColumns) {
  random_source rnd;
  for (int n = 0; n < 1000; ++n) {
    const triangle tri = rnd.tri();
    const auto [ylo, yhi] = std::minmax({tri[0].y, tri[1].y, tri[2].y});
    const auto [xlo, xhi] = std::minmax({tri[0].x, tri[1].x, tri[2].x});
    const buffer ink = coverage(tri);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (ink[y * width + x] == 0) continue;
        ASSERT_TRUE(y >= ylo && y < yhi && x >= xlo && x < xhi)
            << "triangle " << n << " wrote (" << x << ", " << y << ")";
      }
  }
}

TEST(TexturedTriangle, VerticesNearOrPastTheFramesEdgesNeverWriteOutsideIt) {
  // Vertices a little inside and outside the frame, and texture coordinates
  // from small to beyond the exact range: a triangle inside the bounds draws
  // within them, any other draws nothing. The buffer is exactly the frame,
  // so AddressSanitizer reports a stray write.
  std::mt19937 gen{5};
  const auto in = [&](std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(gen() % static_cast<std::uint64_t>(hi - lo + 1)));
  };
  for (int n = 0; n < 3000; ++n) {
    triangle tri;
    const std::int32_t span = n % 3 == 0 ? 20000 : n % 3 == 1 ? 1 << 21 : 1 << 30;
    for (auto& p : tri) p = {in(-3, 323), in(-3, 203), in(-span, span), in(-span, span)};
    bool inside = true;
    for (const auto& p : tri) inside = inside && p.x >= 0 && p.x <= 320 && p.y >= 0 && p.y <= 200;
    const buffer ink = coverage(tri);
    if (inside) continue;
    ASSERT_EQ(count(ink), 0u) << "triangle " << n;
  }
}

// Four points in counter-clockwise order (y down) forming a strictly convex
// quad, or false.
bool strictly_convex(const std::array<tex_vertex, 4>& q) {
  for (int i = 0; i < 4; ++i) {
    const tex_vertex& a = q[i];
    const tex_vertex& b = q[(i + 1) % 4];
    const tex_vertex& c = q[(i + 2) % 4];
    const std::int64_t cross = std::int64_t{b.x - a.x} * (c.y - b.y) - std::int64_t{b.y - a.y} * (c.x - b.x);
    if (cross >= 0) return false;
  }
  return true;
}

TEST(TexturedTriangle, HalvesOfAConvexQuadTileItWithoutOverlapOrHole) {
  random_source rnd;
  int quads = 0;
  while (quads < 600) {
    std::array<tex_vertex, 4> q;
    for (auto& p : q) p = rnd.vertex(0, 200);
    if (!strictly_convex(q)) {
      std::swap(q[1], q[3]);  // the other winding
      if (!strictly_convex(q)) continue;
    }
    ++quads;
    for (int diagonal = 0; diagonal < 2; ++diagonal) {
      const tex_vertex& a = q[diagonal];
      const tex_vertex& b = q[diagonal + 1];
      const tex_vertex& c = q[diagonal + 2];
      const tex_vertex& d = q[(diagonal + 3) % 4];
      const buffer one = coverage({a, b, c});
      const buffer two = coverage({a, c, d});
      for (int y = 0; y < height; ++y) {
        int runs = 0;
        bool inside = false;
        for (int x = 0; x < width; ++x) {
          const int i = y * width + x;
          ASSERT_FALSE(one[i] && two[i]) << "quad " << quads << " drew (" << x << ", " << y << ") twice";
          const bool set = one[i] || two[i];
          if (set && !inside) ++runs;
          inside = set;
        }
        ASSERT_LE(runs, 1) << "quad " << quads << " row " << y << " has a hole";
      }
    }
  }
}

}  // namespace
