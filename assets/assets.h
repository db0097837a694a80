// The show's constant data, each item in its stored layout. Header integers
// are unsigned 32-bit little-endian; a packed palette is 256 x (r, g, b) of
// 8-bit components; pictures are row-major palette indices.
//
//   flag_textures: width (256), height (256), palette A (768), palette B (768),
//                  textures 0..3 (256 x 256 each): Australian left, Australian
//                  right, Swedish left, Swedish right
//   logo:          width (113), height (100), packed palette (768), pixels
//   scroll_text:   the text, then zero bytes up to 256
//   font_sheet:    width (320), height (48), glyphs per row (20), packed
//                  palette (768), 320 x 48 pixel bytes, 0 empty and 1 ink
//
// The tables are generated at build time from the art sources in assets/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace assets {

inline constexpr std::size_t texture_bytes = 256 * 256;
inline constexpr std::size_t flag_textures_bytes = 8 + 768 + 768 + 4 * texture_bytes;
inline constexpr std::size_t logo_width = 113;
inline constexpr std::size_t logo_height = 100;
inline constexpr std::size_t logo_bytes = 8 + 768 + logo_width * logo_height;
inline constexpr std::size_t scroll_text_bytes = 256;
inline constexpr std::size_t font_sheet_width = 320;
inline constexpr std::size_t font_sheet_height = 48;
inline constexpr std::size_t font_cells_per_row = 20;  // cells of 16 x 16
inline constexpr std::size_t font_sheet_bytes = 12 + 768 + font_sheet_width * font_sheet_height;

extern const std::uint8_t flag_textures[flag_textures_bytes];
extern const std::uint8_t logo[logo_bytes];
extern const char scroll_text[scroll_text_bytes];
extern const std::uint8_t font_sheet[font_sheet_bytes];

// Reads a stored u32 header field.
constexpr std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The font sheet's cell of a character, n: cell row n / 20, cell column
// n mod 20. "A".."Z" lie in cells 33..58, "-" in 13, "." in 14, "!" in 15,
// "," in 20 and the space in 59, which holds no ink; any other code has no
// cell (-1).
constexpr int font_cell(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 33 + (c - 'A');
  switch (c) {
    case '-': return 13;
    case '.': return 14;
    case '!': return 15;
    case ',': return 20;
    case ' ': return 59;
    default: return -1;
  }
}

// Views into the items.
inline std::uint32_t texture_width() { return read_u32(flag_textures); }
inline std::uint32_t texture_height() { return read_u32(flag_textures + 4); }
inline const std::uint8_t* palette_a() { return flag_textures + 8; }
inline const std::uint8_t* palette_b() { return flag_textures + 8 + 768; }
inline const std::uint8_t* texture(int n) { return flag_textures + 8 + 2 * 768 + n * texture_bytes; }

inline std::uint32_t logo_stored_width() { return read_u32(logo); }
inline std::uint32_t logo_stored_height() { return read_u32(logo + 4); }
inline const std::uint8_t* logo_palette() { return logo + 8; }
inline const std::uint8_t* logo_pixels() { return logo + 8 + 768; }

inline std::uint32_t font_width() { return read_u32(font_sheet); }
inline std::uint32_t font_height() { return read_u32(font_sheet + 4); }
inline std::uint32_t font_glyphs_per_row() { return read_u32(font_sheet + 8); }
inline const std::uint8_t* font_pixels() { return font_sheet + 12 + 768; }

}  // namespace assets
