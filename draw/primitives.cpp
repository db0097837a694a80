// Pixels, spans and flat polygons (the manual is in primitives.h).
#include "draw/primitives.h"

#include <algorithm>
#include <cstdint>

#include "display/vga.h"

namespace draw {
namespace {

constexpr std::int32_t row_stride = display::screen_width;
constexpr std::int32_t rows = display::screen_height;

// A crossing far off the buffer saturates rather than wrapping round to a
// column inside it; draw_hline then leaves it out.
constexpr std::int16_t to_int16(std::int32_t x) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(x, INT16_MIN, INT16_MAX));
}

}  // namespace

std::int32_t edge_table[display::screen_height][2];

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
