#include "draw/primitives.h"

namespace draw {

std::int32_t edge_table[200][2];

void put_pixel(std::uint8_t* buffer, std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
  buffer[y * 320 + x] = colour;
}
void put_pixel_clipped(std::uint8_t*, std::int16_t, std::int16_t, std::uint8_t) {}
void draw_hline(std::uint8_t*, std::int16_t, std::int16_t, std::int16_t, std::uint8_t) {}
void scan_edge(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void fill_polygon(std::uint8_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                  std::int32_t, std::int32_t, std::uint8_t) {}

}  // namespace draw
