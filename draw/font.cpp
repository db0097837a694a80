// Bitmap font text: 16 x 16 glyphs from the font sheet, used as masks.
//
//   draw_char(dst, ch, x, y, colour)    the glyph of ch with its cell's top-left
//       at (x, y): every ink byte of the cell (not 0) at glyph column k and row
//       j writes (colour + j) mod 256 to (x + k, y + j); empty bytes leave the
//       buffer as it was, so what lies below shows between the strokes.
//   draw_string(dst, text, x, y, colour) the characters of a zero-terminated
//       string, the i-th at x + 16 i: a fixed advance, the space included.
//
// The supported characters are "A".."Z", space, ",", "-" and "."; any other
// draws nothing but still takes its 16 pixels. Glyph n lies in the sheet's
// cell row n / G, cell column n mod G, with the sheet width W and the glyphs
// per row G read from the sheet's header on every call. A glyph whose cell
// would reach past the sheet's pixels draws nothing.
//
// Clipping: column by column against 0..319, so a glyph can be cut at any
// column at either edge of the screen. Callers keep text between rows 0 and
// 199; rows of a cell that fall outside them are left out rather than written
// past the buffer.
#include "draw/font.h"

#include <algorithm>
#include <array>

#include "assets/assets.h"

namespace draw {
namespace {

constexpr std::int32_t row_stride = 320;
constexpr std::int32_t rows = 200;
constexpr std::int32_t cell = 16;
constexpr std::size_t header_bytes = 12 + 768;
constexpr std::int16_t no_glyph = -1;

// Character code to glyph number.
constexpr std::array<std::int16_t, 256> glyph_of = [] {
  std::array<std::int16_t, 256> table{};
  table.fill(no_glyph);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<std::int16_t>(c - 32);
  table[' '] = 59;
  table[','] = 20;
  table['-'] = 13;
  table['.'] = 14;
  return table;
}();

}  // namespace

void draw_char_from(std::span<const std::uint8_t> sheet, std::uint8_t* dst, std::uint8_t ch,
                    std::int32_t x, std::int32_t y, std::uint8_t colour) {
  const std::int16_t n = glyph_of[ch];
  if (n == no_glyph || sheet.size() < header_bytes) return;
  // A cell wholly left or right of the screen changes nothing.
  if (x <= -cell || x >= row_stride) return;

  const std::uint32_t width = assets::read_u32(sheet.data());
  const std::uint32_t per_row = assets::read_u32(sheet.data() + 8);
  if (per_row == 0) return;
  const auto glyph_number = static_cast<std::uint32_t>(n);
  const std::uint64_t origin = std::uint64_t{glyph_number / per_row} * cell * width +
                               std::uint64_t{glyph_number % per_row} * cell;
  // Keeps a sheet whose header promises more than it holds from being read
  // past its end.
  if (origin + std::uint64_t{cell - 1} * width + (cell - 1) >= sheet.size() - header_bytes) return;
  const std::uint8_t* glyph = sheet.data() + header_bytes + origin;

  // The glyph columns on the screen, and the glyph rows inside the buffer.
  const std::int32_t first_column = std::max(0, -x);
  const std::int32_t end_column = std::min(cell, row_stride - x);
  const auto first_row =
      static_cast<std::int32_t>(y < 0 ? std::min(-std::int64_t{y}, std::int64_t{cell}) : 0);
  const auto end_row =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{rows} - y, 0, cell));
  if (first_row >= end_row) return;

  for (std::int32_t k = first_column; k < end_column; ++k) {
    std::size_t ink = std::size_t{width} * static_cast<std::size_t>(first_row) + static_cast<std::size_t>(k);
    std::size_t pixel = static_cast<std::size_t>((y + first_row) * row_stride + x + k);
    auto shade = static_cast<std::uint8_t>(colour + first_row);
    for (std::int32_t count = end_row - first_row; count > 0; --count) {
      if (glyph[ink] != 0) dst[pixel] = shade;
      ++shade;  // wraps past 255 to 0: (colour + row) mod 256
      ink += width;
      pixel += row_stride;
    }
  }
}

void draw_char(std::uint8_t* dst, std::uint8_t ch, std::int32_t x, std::int32_t y,
               std::uint8_t colour) {
  draw_char_from(assets::font_sheet, dst, ch, x, y, colour);
}

void draw_string_from(std::span<const std::uint8_t> sheet, std::uint8_t* dst, const char* text,
                      std::int32_t x, std::int32_t y, std::uint8_t colour) {
  // The position is formed in 64 bits, so a long string far off either edge
  // cannot overflow it; a cell beyond 32-bit positions is off the screen.
  for (std::int64_t i = 0; text[i] != '\0'; ++i) {
    const std::int64_t cell_x = std::int64_t{x} + cell * i;
    if (cell_x <= -cell || cell_x >= row_stride) continue;
    draw_char_from(sheet, dst, static_cast<std::uint8_t>(text[i]),
                   static_cast<std::int32_t>(cell_x), y, colour);
  }
}

void draw_string(std::uint8_t* dst, const char* text, std::int32_t x, std::int32_t y,
                 std::uint8_t colour) {
  draw_string_from(assets::font_sheet, dst, text, x, y, colour);
}

}  // namespace draw
