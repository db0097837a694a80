// Pixels, runs and flat polygons: exact pixel sets, the bounds of the clipped
// pixel and of runs and polygons that reach past the buffer, and the edge
// table's handling of rows crossed more than twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "draw/primitives.h"

namespace {

using buffer = std::vector<std::uint8_t>;

constexpr int width = 320;
constexpr int height = 200;
constexpr std::uint8_t ink = 9;

struct run {
  int y, first, last;  // columns first .. last, both included
};

// A buffer of 0 with the given runs set to ink.
buffer picture(const std::vector<run>& runs) {
  buffer b(width * height, 0);
  for (const run& r : runs)
    for (int x = r.first; x <= r.last; ++x) b[r.y * width + x] = ink;
  return b;
}

// The rows and columns where two pictures differ, for a readable failure.
std::string differences(const buffer& got, const buffer& expected) {
  std::string out;
  int shown = 0;
  for (int i = 0; i < width * height && shown < 10; ++i) {
    if (got[i] == expected[i]) continue;
    out += " (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
    ++shown;
  }
  return out;
}

buffer polygon(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
               std::int32_t y2) {
  buffer b(width * height, 0);  // exactly the frame: AddressSanitizer sees any write past it
  draw::fill_polygon(b.data(), x0, y0, x1, y1, x2, y2, ink);
  return b;
}

TEST(FillPolygon, FlatTopTriangleFillsFromTheRowBelowItsTopDownToItsBottomCorner) {
  // Row 10 + k runs from floor(10 + k/2) to floor(20 - k/2).
  std::vector<run> runs;
  for (int k = 1; k <= 10; ++k) runs.push_back({10 + k, 10 + k / 2, 20 - (k + 1) / 2});
  const buffer expected = picture(runs);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), ink), 55);
  EXPECT_EQ(runs.front().first, 10);
  EXPECT_EQ(runs.front().last, 19);
  const buffer got = polygon(10, 10, 20, 10, 15, 20);
  EXPECT_EQ(got, expected) << differences(got, expected);
}

TEST(FillPolygon, SingleTopCornerAndFlatBottomIncludeBothEndsOfEveryRow) {
  std::vector<run> runs;
  for (int k = 1; k <= 10; ++k) runs.push_back({10 + k, 50 - k, 50 + k});
  const buffer expected = picture(runs);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), ink), 120);
  for (const auto& order : {std::vector<int>{50, 10, 60, 20, 40, 20}, {40, 20, 60, 20, 50, 10}}) {
    const buffer got = polygon(order[0], order[1], order[2], order[3], order[4], order[5]);
    EXPECT_EQ(got, expected) << differences(got, expected);
  }
}

TEST(FillPolygon, DrawsNothingForThreeCornersOnOneRow) {
  EXPECT_EQ(polygon(10, 50, 200, 50, 90, 50), buffer(width * height, 0));
}

TEST(FillPolygon, CornersPastTheTopAndBottomFillOnlyRowsInsideWithTheEdgesOwnX) {
  // Edges from (100, -100) to the corners on row 300 move a quarter pixel
  // per row: at row y they stand at 100 -+ (y + 100) / 4, floored.
  std::vector<run> runs;
  for (int y = 0; y < height; ++y) {
    const int half = (y + 100) / 4;
    const int frac = (y + 100) % 4;
    runs.push_back({y, 100 - half - (frac != 0 ? 1 : 0), 100 + half});
  }
  const buffer expected = picture(runs);
  const buffer got = polygon(100, -100, 200, 300, 0, 300);
  EXPECT_EQ(got, expected) << differences(got, expected);
}

TEST(FillPolygon, CornersPastTheSidesAreCutAtColumns0And319) {
  // The run of a row that reaches past the left or right edge stops there and
  // does not spill into the neighbouring row or past the buffer's ends.
  const struct {
    std::int32_t x0, y0, x1, y1, x2, y2;
  } cases[] = {
      {-400, 0, 800, 0, 160, 199},     // rows 1..199, wider than the frame near the top
      {-100000, 10, 160, 100, 160, 199},
      {INT32_MIN / 2, -5, INT32_MAX / 2, -5, 160, INT32_MAX / 2},  // far outside any 8.8 range
  };
  for (const auto& c : cases) {
    const buffer got = polygon(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2);
    for (int y = 0; y < height; ++y) {
      const auto row = got.begin() + y * width;
      const auto first = std::find(row, row + width, ink);
      const auto last = std::find(std::make_reverse_iterator(row + width), std::make_reverse_iterator(row), ink);
      const auto set = std::count(row, row + width, ink);
      if (set == 0) continue;
      EXPECT_EQ(set, last.base() - first) << "row " << y << " is one run";
    }
  }
  // The first case's row 1 spans the whole frame width.
  const buffer wide = polygon(-400, 0, 800, 0, 160, 199);
  EXPECT_EQ(std::count(wide.begin() + width, wide.begin() + 2 * width, ink), width);
  EXPECT_EQ(std::count(wide.begin(), wide.begin() + width, ink), 0) << "row 0 is the top row";
}

TEST(ScanEdge, KeepsTheFirstCrossingOfARowAndReplacesTheSecond) {
  for (auto& cell : draw::edge_table) cell[0] = cell[1] = draw::edge_empty;
  draw::scan_edge(10, 0, 10, 4);   // rows 1..4 at 10
  draw::scan_edge(20, 4, 20, 2);   // rows 3..4 at 20, upper end given second
  draw::scan_edge(30, 2, 34, 6);   // rows 3..6 at 31..34
  draw::scan_edge(0, 3, 90, 3);    // horizontal: nothing
  const std::int32_t e = draw::edge_empty;
  const std::int32_t expected[8][2] = {{e, e},  {10, e},  {10, e}, {10, 31},
                                       {10, 32}, {33, e}, {34, e}, {e, e}};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(draw::edge_table[r][0], expected[r][0]) << "row " << r;
    EXPECT_EQ(draw::edge_table[r][1], expected[r][1]) << "row " << r;
  }
  // The marker's own value reads as free: a crossing at x = -16000 leaves
  // the cell open for the next one.
  draw::scan_edge(-16000, 10, -16000, 11);
  draw::scan_edge(5, 10, 5, 11);
  EXPECT_EQ(draw::edge_table[11][0], 5);
  EXPECT_EQ(draw::edge_table[11][1], e);
}

TEST(DrawHline, RunsBetweenEitherOrderOfEndsBothIncluded) {
  const struct {
    std::int16_t x1, x2, y;
    run expected;
  } cases[] = {
      {20, 30, 5, {5, 20, 30}},      {30, 20, 5, {5, 20, 30}},    {7, 7, 0, {0, 7, 7}},
      {0, 319, 199, {199, 0, 319}},  {-5, 400, 3, {3, 0, 319}},   {-20, -1, 3, {3, 1, 0}},
      {320, 900, 3, {3, 1, 0}},      {0, 319, -1, {0, 1, 0}},     {0, 319, 200, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    buffer b(width * height, 0);
    draw::draw_hline(b.data(), c.x1, c.x2, c.y, ink);
    EXPECT_EQ(b, picture({c.expected})) << "x1 " << c.x1 << " x2 " << c.x2 << " y " << c.y;
  }
}

TEST(PutPixel, ClippedFormWritesOnlyInsideTheFrameAndAgreesWithThePlainOne) {
  const struct {
    std::int16_t x, y;
    bool inside;
  } cases[] = {
      {0, 0, true},     {319, 199, true}, {319, 0, true},     {0, 199, true},
      {-1, 0, false},   {320, 0, false},  {0, -1, false},     {0, 200, false},
      {-32768, 5, false}, {5, 32767, false},
  };
  for (const auto& c : cases) {
    buffer clipped(width * height, 0);
    draw::put_pixel_clipped(clipped.data(), c.x, c.y, ink);
    if (!c.inside) {
      EXPECT_EQ(clipped, buffer(width * height, 0)) << "(" << c.x << ", " << c.y << ")";
      continue;
    }
    buffer plain(width * height, 0);
    draw::put_pixel(plain.data(), static_cast<std::uint16_t>(c.x), static_cast<std::uint16_t>(c.y), ink);
    EXPECT_EQ(clipped, picture({{c.y, c.x, c.x}})) << "(" << c.x << ", " << c.y << ")";
    EXPECT_EQ(plain, clipped) << "(" << c.x << ", " << c.y << ")";
  }
}

}  // namespace
