// Pixels, horizontal runs and flat-coloured triangles on a buffer with rows of
// 320 bytes, pixel (x, y) at offset y * 320 + x. None of them reads the buffer.
//
//   put_pixel(buf, x, y, c)          stores c at (x, y); tests nothing, so the
//                                    caller keeps 0 <= x <= 319, 0 <= y <= 199.
//                                    Defined inline in the header.
//   put_pixel_clipped(buf, x, y, c)  the same, or nothing for a pixel outside.
//   draw_hline(buf, x1, x2, y, c)    row y from min(x1, x2) to max(x1, x2),
//                                    both ends included; the part of the run
//                                    outside the buffer is left out.
//   scan_edge(xa, ya, xb, yb)        enters an edge's crossings into
//                                    edge_table: every row below its upper end
//                                    down to and including its lower end, the
//                                    x stepped in 8.8 from the upper end and
//                                    floored. A horizontal edge enters nothing.
//   fill_polygon(buf, corners, c)    a triangle in one colour: rows from the
//                                    top corner's + 1 down to the bottom
//                                    corner's, each between its two crossings,
//                                    both included.
//
// edge_table holds two crossings per buffer row, edge_empty (-16000) marking
// a free cell; an x of -16000 itself therefore reads as free. The first
// crossing of a row goes to column 0, every later one replaces column 1.
// The table is module state: one polygon at a time.
//
// The textured triangle covers its rows and columns differently (top row
// included, bottom row and right end excluded); the two are not meant to meet.
#include "draw/primitives.h"

#include <algorithm>
#include <cstdint>

namespace draw {
namespace {

constexpr std::int32_t row_stride = 320;
constexpr std::int32_t rows = 200;

// A crossing far off the buffer saturates rather than wrapping round to a
// column inside it; draw_hline then leaves it out.
constexpr std::int16_t to_int16(std::int32_t x) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(x, INT16_MIN, INT16_MAX));
}

}  // namespace

std::int32_t edge_table[200][2];

void put_pixel_clipped(std::uint8_t* buffer, std::int16_t x, std::int16_t y, std::uint8_t colour) {
  if (x < 0 || x >= row_stride || y < 0 || y >= rows) return;
  buffer[y * row_stride + x] = colour;
}

void draw_hline(std::uint8_t* buffer, std::int16_t x1, std::int16_t x2, std::int16_t y,
                std::uint8_t colour) {
  std::int32_t first = x1 >= x2 ? x2 : x1;
  std::int32_t last = x1 >= x2 ? x1 : x2;
  // Keeps a run that reaches past the buffer's edges (a polygon corner off the
  // screen) from writing into the neighbouring rows or outside the buffer.
  if (y < 0 || y >= rows) return;
  first = std::max(first, 0);
  last = std::min(last, row_stride - 1);
  std::uint8_t* pixel = buffer + y * row_stride + first;
  for (std::int32_t count = last - first + 1; count > 0; --count) *pixel++ = colour;
}

void scan_edge(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb) {
  if (ya == yb) return;
  const bool a_on_top = ya < yb;
  const std::int64_t xt = a_on_top ? xa : xb;
  const std::int64_t yt = a_on_top ? ya : yb;
  const std::int64_t xe = a_on_top ? xb : xa;
  const std::int64_t ye = a_on_top ? yb : ya;

  // Formed in 64 bits so that no corner, however far off the buffer, can
  // overflow the 8.8 arithmetic; for corners within +-32767 the values are
  // those of 32-bit arithmetic.
  const std::int64_t step = ((xe - xt) * 256) / (ye - yt);
  // Only rows 0..199 have cells. The rows above the table are not walked one
  // by one: acc at the first row inside it is the sum of their steps.
  const std::int64_t first = std::max<std::int64_t>(yt + 1, 0);
  const std::int64_t last = std::min<std::int64_t>(ye, rows - 1);
  if (first > last) return;
  std::int64_t acc = xt * 256 + step * (first - yt);
  for (std::int64_t y = first; y <= last; ++y) {
    const auto x = static_cast<std::int32_t>(std::clamp<std::int64_t>(acc >> 8, INT32_MIN, INT32_MAX));
    std::int32_t* cell = edge_table[y];
    if (cell[0] == edge_empty)
      cell[0] = x;
    else
      cell[1] = x;
    acc += step;
  }
}

void fill_polygon(std::uint8_t* buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t colour) {
  constexpr int count = 3;
  const std::int32_t xs[count] = {x0, x1, x2};
  const std::int32_t ys[count] = {y0, y1, y2};

  for (auto& cell : edge_table) cell[0] = cell[1] = edge_empty;
  for (int i = 0; i < count; ++i) {
    const int next = (i + 1) % count;  // the last edge closes back to the first corner
    scan_edge(xs[i], ys[i], xs[next], ys[next]);
  }

  for (std::int32_t r = 0; r < rows; ++r) {
    std::int32_t* cell = edge_table[r];
    if (cell[0] == edge_empty) continue;
    if (cell[1] == edge_empty) cell[1] = cell[0];  // a single crossing: one pixel
    draw_hline(buffer, to_int16(cell[0]), to_int16(cell[1]), static_cast<std::int16_t>(r), colour);
  }
}

}  // namespace draw
