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
#pragma once

#include <cstdint>

#include "display/vga.h"

namespace draw {

inline constexpr std::int32_t edge_empty = -16000;
// One entry per buffer row: the two x crossings of the polygon being filled.
extern std::int32_t edge_table[display::screen_height][2];

// Inline: the starfield plots hundreds of stars a frame, and the store alone
// is cheaper than a call.
inline void put_pixel(std::uint8_t* buffer, std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
  buffer[y * display::screen_width + x] = colour;
}
void put_pixel_clipped(std::uint8_t* buffer, std::int16_t x, std::int16_t y, std::uint8_t colour);
void draw_hline(std::uint8_t* buffer, std::int16_t x1, std::int16_t x2, std::int16_t y,
                std::uint8_t colour);
void scan_edge(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb);
void fill_polygon(std::uint8_t* buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t colour);

}  // namespace draw
