// Bitmap font text: 16 x 16 glyphs from the font sheet, used as masks and
// coloured by a vertical gradient.
//
//   draw_char(dst, ch, x, y, colour)    the glyph of ch with its cell's top-left
//       at (x, y): every ink byte of the cell (not 0) at glyph column k and row
//       j writes (colour + j) mod 256 to (x + k, y + j); empty bytes leave the
//       buffer as it was, so what lies below shows between the strokes.
//   draw_string(dst, text, x, y, colour) the characters of a zero-terminated
//       string, the i-th at x + 16 i: a fixed advance, the space included.
//
// The supported characters are "A".."Z", space, ",", "-" and ".", drawn from
// their cells of the sheet (assets::font_cell); any other draws nothing but
// still takes its 16 pixels. Cell n lies in the sheet's cell row n / G, cell
// column n mod G, with the sheet width W and the glyphs per row G read from
// the sheet's header on every call. A glyph whose cell would reach past the
// sheet's pixels draws nothing.
//
// Clipping: column by column against 0..319, so a glyph can be cut at any
// column at either edge of the screen. Callers keep text between rows 0 and
// 199; rows of a cell that fall outside them are left out rather than written
// past the buffer.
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
