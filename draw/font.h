// Text in the 16 x 16 bitmap font, coloured by a vertical gradient: the pixel
// in glyph row j gets palette index (colour + j) mod 256.
#pragma once

#include <cstdint>
#include <span>

namespace draw {

// One glyph cell with its top-left at (x, y); clipped to columns 0..319 only.
void draw_char(std::uint8_t* dst, std::uint8_t ch, std::int32_t x, std::int32_t y,
               std::uint8_t colour);
// The string's glyphs from left to right, 16 pixels apart.
void draw_string(std::uint8_t* dst, const char* text, std::int32_t x, std::int32_t y,
                 std::uint8_t colour);

// draw_char and draw_string from a given sheet in the stored font_sheet
// layout (header, palette, pixels) instead of the embedded one.
void draw_char_from(std::span<const std::uint8_t> sheet, std::uint8_t* dst, std::uint8_t ch,
                    std::int32_t x, std::int32_t y, std::uint8_t colour);
void draw_string_from(std::span<const std::uint8_t> sheet, std::uint8_t* dst, const char* text,
                      std::int32_t x, std::int32_t y, std::uint8_t colour);

}  // namespace draw
