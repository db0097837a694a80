// Bitmap font text (the manual is in font.h).
//
// A glyph whose 16 columns all lie on the screen is drawn row by row, one
// 16-byte load, blend and store per inked row inside the buffer; the empty
// rows above and below its ink are skipped, so a space writes nothing. The
// 16 shades of the gradient are formed once per call. A glyph cut at the left
// or right edge, one or two a frame in the scroller, is drawn column by
// column from bit masks of its ink, visiting only the inked pixels of its
// visible columns. The embedded sheet's row and column masks are built once,
// on its first use, for the W and G its header gives; any other sheet (a
// test's fixture) is read afresh for each glyph drawn, so a sheet that
// changes between calls is always drawn as it is. draw_string visits only
// the characters whose cells reach the screen.
#include "draw/font.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "assets/assets.h"
#include "display/vga.h"

namespace draw {
namespace {

constexpr std::int32_t row_stride = display::screen_width;
constexpr std::int32_t rows = display::screen_height;
constexpr std::int32_t cell = 16;
constexpr std::size_t header_bytes = 12 + 768;
constexpr std::int16_t no_glyph = -1;
constexpr std::size_t glyph_slots = 60;  // the glyph numbers the character table uses

// Character code to glyph number: the sheet's cell for each supported
// character, none for the others.
constexpr std::array<std::int16_t, 256> glyph_of = [] {
  std::array<std::int16_t, 256> table{};
  table.fill(no_glyph);
  for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ ,-.")) {
    const auto code = static_cast<unsigned char>(c);
    table[code] = static_cast<std::int16_t>(assets::font_cell(code));
  }
  return table;
}();

// Sixteen bytes handled as one value, a glyph row's pixels: GCC's and
// Clang's vector extension, which becomes SSE2 on x86-64 and byte-wise code
// on a target without vector registers.
using bytes16 = std::uint8_t __attribute__((vector_size(16)));

// A glyph cell's ink, by row for cells drawn whole and by column for cells
// cut at the screen's left or right edge; an ink byte is a byte of the cell
// in the sheet that is not 0.
//   rows[j]     byte k is 0xFF where column k of row j is ink, else 0
//   columns[k]  bit j is set where column k of row j is ink
//   top, bottom the inked rows are top .. bottom - 1, both 0 for an empty cell
using glyph_masks = std::array<std::uint16_t, cell>;
struct glyph_ink {
  bytes16 rows[cell];
  glyph_masks columns;
  std::int32_t top, bottom;
};

// The ink of glyph n, found in the sheet by its header's W and G. None
// (nothing to draw) when the sheet has no glyphs per row, or when the cell
// would reach past the sheet's pixels: a header that promises more than the
// sheet holds is never read past its end.
glyph_ink read_glyph(std::span<const std::uint8_t> sheet, std::uint32_t n) {
  glyph_ink ink{};
  if (sheet.size() < header_bytes) return ink;
  const std::uint32_t width = assets::read_u32(sheet.data());
  const std::uint32_t per_row = assets::read_u32(sheet.data() + 8);
  if (per_row == 0) return ink;
  const std::uint64_t origin =
      std::uint64_t{n / per_row} * cell * width + std::uint64_t{n % per_row} * cell;
  if (origin + std::uint64_t{cell - 1} * width + (cell - 1) >= sheet.size() - header_bytes) return ink;
  const std::uint8_t* glyph = sheet.data() + header_bytes + origin;
  unsigned inked_rows = 0;
  for (std::size_t j = 0; j < cell; ++j)
    for (std::size_t k = 0; k < cell; ++k)
      if (glyph[j * width + k] != 0) {
        ink.rows[j][k] = 0xFF;
        ink.columns[k] = static_cast<std::uint16_t>(ink.columns[k] | (1u << j));
        inked_rows |= 1u << j;
      }
  if (inked_rows != 0) {
    ink.top = std::countr_zero(inked_rows);
    ink.bottom = std::bit_width(inked_rows);
  }
  return ink;
}

struct ink_table {
  std::uint32_t width, per_row;  // the header's W and G the masks were read with
  std::array<glyph_ink, glyph_slots> glyphs;
};

// The ink of the glyphs to draw from: the embedded sheet's, built once on its
// first use, when `sheet` is that sheet and its header still gives the
// layout it was read with; null for any other sheet.
const ink_table* table_for(std::span<const std::uint8_t> sheet) {
  if (sheet.data() != assets::font_sheet || sheet.size() != assets::font_sheet_bytes) return nullptr;
  static const ink_table table = [] {
    const std::span<const std::uint8_t> embedded(assets::font_sheet, assets::font_sheet_bytes);
    ink_table t{assets::read_u32(embedded.data()), assets::read_u32(embedded.data() + 8), {}};
    for (std::size_t n = 0; n < glyph_slots; ++n)
      t.glyphs[n] = read_glyph(embedded, static_cast<std::uint32_t>(n));
    return t;
  }();
  if (assets::read_u32(sheet.data()) != table.width ||
      assets::read_u32(sheet.data() + 8) != table.per_row)
    return nullptr;
  return &table;
}

// What the glyphs of one call share: the cell rows that fall inside the
// buffer, first_row .. end_row - 1 (none when first_row == end_row), and the
// gradient, (colour + j) mod 256 in every byte of shades[j], the sums
// wrapping past 255 to 0. The shades are formed once here and loaded in the
// drawing, where the compiler would otherwise broadcast each row's scalar
// anew for every glyph.
struct pen {
  std::int32_t y;  // within -15 .. 199 whenever a row is kept
  std::int32_t first_row, end_row;
  std::uint8_t colour;
  bytes16 shades[cell];
};

pen pen_for(std::int32_t y, std::uint8_t colour) {
  pen p;
  const auto first_row =
      static_cast<std::int32_t>(y < 0 ? std::min(-std::int64_t{y}, std::int64_t{cell}) : 0);
  const auto end_row =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{rows} - y, 0, cell));
  const bool kept = first_row < end_row;
  p.y = kept ? y : 0;
  p.first_row = kept ? first_row : 0;
  p.end_row = kept ? end_row : 0;
  p.colour = colour;
  bytes16 shade = bytes16{} + colour;
  const bytes16 step = bytes16{} + std::uint8_t{1};
  for (bytes16& s : p.shades) {
    s = shade;
    shade += step;
  }
  return p;
}

// put(n - 1), put(n - 2) .. put(0) for n in 1 .. 16 (put(0) alone for less),
// unrolled: a glyph's rows or a stroke's pixels with no loop test between.
template <class Put>
[[gnu::always_inline]] inline void unrolled(std::int32_t n, const Put& put) {
  switch (n) {
    case 16: put(15); [[fallthrough]];
    case 15: put(14); [[fallthrough]];
    case 14: put(13); [[fallthrough]];
    case 13: put(12); [[fallthrough]];
    case 12: put(11); [[fallthrough]];
    case 11: put(10); [[fallthrough]];
    case 10: put(9); [[fallthrough]];
    case 9: put(8); [[fallthrough]];
    case 8: put(7); [[fallthrough]];
    case 7: put(6); [[fallthrough]];
    case 6: put(5); [[fallthrough]];
    case 5: put(4); [[fallthrough]];
    case 4: put(3); [[fallthrough]];
    case 3: put(2); [[fallthrough]];
    case 2: put(1); [[fallthrough]];
    default: put(0);
  }
}

// A glyph whose 16 columns all lie on the screen, with the cell's left edge
// at x, 0 <= x <= 304: row by row, each of its inked rows inside the buffer
// in one 16-byte step. The ink bytes of the row take the row's shade and the
// others keep what the buffer holds; nothing outside the cell is touched.
void draw_rows(const glyph_ink& ink, const pen& p, std::uint8_t* dst, std::int32_t x) {
  const std::int32_t first = std::max(ink.top, p.first_row);
  const std::int32_t end = std::min(ink.bottom, p.end_row);
  if (first >= end) return;

  // Row first of the cell lies inside the buffer, and so does every row up
  // to end - 1: the pointer to it is formed from its full offset.
  std::uint8_t* const top = dst + ((p.y + first) * row_stride + x);
  const bytes16* const mask = ink.rows + first;
  const bytes16* const shade = p.shades + first;
  const auto put = [&](int i) {
    std::uint8_t* const pixels = top + i * row_stride;
    bytes16 row;
    std::memcpy(&row, pixels, sizeof row);
    // The row's shade where the mask has ink, the buffer's bytes elsewhere.
    row ^= (row ^ shade[i]) & mask[i];
    std::memcpy(pixels, &row, sizeof row);
  };
  unrolled(end - first, put);
}

// A glyph cut at the screen's left or right edge, with the cell's left edge
// at x, which lies within -15 .. 319. Column-outer, and in each visible
// column only its inked rows that fall inside the buffer.
void draw_columns(const glyph_masks& masks, const pen& p, std::uint8_t* dst, std::int32_t x) {
  // The glyph columns on the screen, and the glyph rows inside the buffer.
  const std::int32_t first_column = std::max(0, -x);
  const std::int32_t end_column = std::min(cell, row_stride - x);
  const std::uint32_t rows_kept = (1u << p.end_row) - (1u << p.first_row);

  // p.y is within -15 .. 199 when a row is kept, so the offsets fit; a kept
  // row's pixel is inside the buffer, so the pointer to it is formed from its
  // full offset.
  const std::int32_t origin = p.y * row_stride + x;
  for (std::int32_t k = first_column; k < end_column; ++k) {
    // The column's inked rows, run by run of adjacent rows: a stroke's
    // pixels are written straight down with no test between them.
    for (std::uint32_t ink = masks[static_cast<std::size_t>(k)] & rows_kept; ink != 0;) {
      const int top = std::countr_zero(ink);
      const int run = std::countr_zero((ink >> top) + 1);  // 1 .. 16
      ink &= ink + (1u << top);                             // clears the run
      std::uint8_t* const pixel = dst + (origin + top * row_stride + k);
      // (colour + row) mod 256: the sums wrap past 255 to 0.
      const auto shade = static_cast<std::uint8_t>(p.colour + top);
      const auto put = [&](int j) {
        pixel[j * row_stride] = static_cast<std::uint8_t>(shade + j);
      };
      unrolled(run, put);
    }
  }
}

// One glyph with the cell's left edge at x, which lies within -15 .. 319.
void draw_glyph(const glyph_ink& ink, const pen& p, std::uint8_t* dst, std::int32_t x) {
  if (x >= 0 && x <= row_stride - cell)
    draw_rows(ink, p, dst, x);
  else
    draw_columns(ink.columns, p, dst, x);
}

// Whether a cell at x reaches the screen's columns.
constexpr bool on_screen(std::int64_t x) { return x > -cell && x < row_stride; }

}  // namespace

void draw_char_from(std::span<const std::uint8_t> sheet, std::uint8_t* dst, std::uint8_t ch,
                    std::int32_t x, std::int32_t y, std::uint8_t colour) {
  const std::int16_t n = glyph_of[ch];
  const pen p = pen_for(y, colour);
  if (n == no_glyph || !on_screen(x) || p.first_row == p.end_row) return;
  const auto glyph = static_cast<std::size_t>(n);
  if (const ink_table* table = table_for(sheet))
    draw_glyph(table->glyphs[glyph], p, dst, x);
  else
    draw_glyph(read_glyph(sheet, static_cast<std::uint32_t>(glyph)), p, dst, x);
}

void draw_char(std::uint8_t* dst, std::uint8_t ch, std::int32_t x, std::int32_t y,
               std::uint8_t colour) {
  draw_char_from(assets::font_sheet, dst, ch, x, y, colour);
}

void draw_string_from(std::span<const std::uint8_t> sheet, std::uint8_t* dst, const char* text,
                      std::int32_t x, std::int32_t y, std::uint8_t colour) {
  // The characters whose cells lie wholly left of the screen change nothing:
  // step over them, as long as the text reaches that far. Positions are
  // formed in 64 bits, so a long string far off either edge cannot overflow
  // them.
  const std::size_t hidden = x < 0 ? static_cast<std::size_t>(-std::int64_t{x} / cell) : 0;
  if (hidden > 0 && std::memchr(text, 0, hidden) != nullptr) return;
  const pen p = pen_for(y, colour);
  if (p.first_row == p.end_row) return;  // every cell lies above or below the buffer
  const ink_table* table = table_for(sheet);
  for (std::size_t i = hidden; text[i] != '\0'; ++i) {
    const std::int64_t cell_x = std::int64_t{x} + std::int64_t{cell} * static_cast<std::int64_t>(i);
    if (cell_x >= row_stride) return;  // this cell and all after it lie right of the screen
    const std::int16_t n = glyph_of[static_cast<std::uint8_t>(text[i])];
    if (n == no_glyph) continue;
    const auto glyph = static_cast<std::size_t>(n);
    const auto at = static_cast<std::int32_t>(cell_x);
    if (table)
      draw_glyph(table->glyphs[glyph], p, dst, at);
    else
      draw_glyph(read_glyph(sheet, static_cast<std::uint32_t>(glyph)), p, dst, at);
  }
}

void draw_string(std::uint8_t* dst, const char* text, std::int32_t x, std::int32_t y,
                 std::uint8_t colour) {
  draw_string_from(assets::font_sheet, dst, text, x, y, colour);
}

}  // namespace draw
