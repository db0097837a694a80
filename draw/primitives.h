// Pixels, horizontal spans and flat-coloured triangles on a 320-byte-stride buffer.
#pragma once

#include <cstdint>

namespace draw {

inline constexpr std::int32_t edge_empty = -16000;
// One entry per buffer row: the two x crossings of the polygon being filled.
extern std::int32_t edge_table[200][2];

// Inline: the starfield plots hundreds of stars a frame, and the store alone
// is cheaper than a call.
inline void put_pixel(std::uint8_t* buffer, std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
  buffer[y * 320 + x] = colour;
}
void put_pixel_clipped(std::uint8_t* buffer, std::int16_t x, std::int16_t y, std::uint8_t colour);
void draw_hline(std::uint8_t* buffer, std::int16_t x1, std::int16_t x2, std::int16_t y,
                std::uint8_t colour);
void scan_edge(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb);
void fill_polygon(std::uint8_t* buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t colour);

}  // namespace draw
