// The embedded assets: stored layouts, header fields, index sets, the placed
// parts of the flags, the palettes' values and the font cells the texts need.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/palette.h"
#include "draw/font.h"

namespace {

using rgb = std::array<int, 3>;

rgb packed_entry(const std::uint8_t* packed, int i) { return {packed[3 * i], packed[3 * i + 1], packed[3 * i + 2]}; }

rgb converted_entry(const std::uint8_t* packed, int i) {
  std::uint8_t* planar = display::h_to_palette(packed);
  EXPECT_NE(planar, nullptr);
  const rgb e{planar[i], planar[256 + i], planar[512 + i]};
  std::free(planar);
  return e;
}

std::uint8_t texel(int n, int column, int row) { return assets::texture(n)[row * 256 + column]; }

// The right texture's picture as the flag shows it: shown column s (0..240 of
// the right half) is texture column (240 + s) mod 256.
int right_column(int s) { return (240 + s) % 256; }

TEST(AssetLayout, HeadersAndSizes) {
  EXPECT_EQ(sizeof assets::flag_textures, 8u + 768 + 768 + 4 * 65536);
  EXPECT_EQ(sizeof assets::logo, 8u + 768 + 113 * 100);
  EXPECT_EQ(sizeof assets::scroll_text, 256u);
  EXPECT_EQ(sizeof assets::font_sheet, 12u + 768 + 320 * 48);
  EXPECT_EQ(assets::texture_width(), 256u);
  EXPECT_EQ(assets::texture_height(), 256u);
  EXPECT_EQ(assets::logo_stored_width(), 113u);
  EXPECT_EQ(assets::logo_stored_height(), 100u);
  EXPECT_EQ(assets::font_width(), 320u);
  EXPECT_EQ(assets::font_height(), 48u);
  EXPECT_EQ(assets::font_glyphs_per_row(), 20u);
}

TEST(AssetLayout, ScrollTextByteForByte) {
  const std::string text =
      "GRAVELKNIGHTS IS PROUD TO PRESENT TRILLDAX - A SCROLLER FOR VORNIK PARTY     "
      "TRILLDAX IS A NAME FOR SWEDES LIVING IN AUSTRALIA     CODE BY QUELLMARK     "
      "MUSIC BY ZENPO     FONT BY ZENPO     GREETINGS TO ALL VORNIK GOERS          "
      "TEXT WILL NOW REPEAT...";
  ASSERT_EQ(text.size(), 252u);
  EXPECT_EQ(std::memcmp(assets::scroll_text, text.data(), text.size()), 0);
  for (std::size_t i = text.size(); i < assets::scroll_text_bytes; ++i)
    EXPECT_EQ(assets::scroll_text[i], 0) << "byte " << i;
}

TEST(FlagTextures, EveryTexelInItsTexturesIndexSet) {
  const std::array<std::set<int>, 4> allowed = {{{3, 4, 5}, {3, 5}, {1, 2}, {1, 2}}};
  for (int n = 0; n < 4; ++n) {
    std::set<int> used;
    for (std::size_t i = 0; i < assets::texture_bytes; ++i) used.insert(assets::texture(n)[i]);
    EXPECT_EQ(used, allowed[n]) << "texture " << n;
  }
}

TEST(FlagTextures, SwedishBarsExactlyWherePlaced) {
  for (int row = 0; row < 256; ++row)
    for (int column = 0; column < 256; ++column) {
      const bool horizontal = row >= 100 && row <= 156;
      const bool vertical = column >= 142 && column <= 198;
      ASSERT_EQ(texel(2, column, row), horizontal || vertical ? 2 : 1) << column << "," << row;
      ASSERT_EQ(texel(3, column, row), horizontal ? 2 : 1) << column << "," << row;
    }
}

TEST(FlagTextures, AustralianLeftHalf) {
  // The Union Jack fills rows 0..127 (all three colours there), nothing of it
  // below; the lower half is the field and the star, the star's white within
  // columns 91..164 and rows 156..224.
  std::set<int> upper;
  for (int row = 0; row < 128; ++row)
    for (int column = 0; column < 256; ++column) upper.insert(texel(0, column, row));
  EXPECT_EQ(upper, (std::set<int>{3, 4, 5}));
  int star = 0;
  for (int row = 128; row < 256; ++row)
    for (int column = 0; column < 256; ++column) {
      const std::uint8_t t = texel(0, column, row);
      ASSERT_NE(t, 4) << column << "," << row;
      if (t != 5) continue;
      ++star;
      EXPECT_TRUE(column >= 91 && column <= 164 && row >= 156 && row <= 224) << column << "," << row;
    }
  EXPECT_GT(star, 1000);  // a large star, not a speck
  // The canton's centre lines carry St George's red across and down.
  EXPECT_EQ(texel(0, 120, 64), 4);
  EXPECT_EQ(texel(0, 10, 64), 4);
  EXPECT_EQ(texel(0, 120, 5), 4);
}

TEST(FlagTextures, UnionJackCounterchanged) {
  // Points of the canton in the Union Jack's own 60 x 30 units (60 units over
  // columns 0..240, 30 over rows 0..127), a unit or more inside their band:
  // the red saltire lies below the white diagonal's centre line at the hoist's
  // top and at the fly's foot, above it in the other two quarters, so the
  // broad white is uppermost at the hoist. A mirrored flag fails here.
  struct probe {
    double x;
    double y;
    int index;
    const char* what;
  };
  const probe table[] = {
      {9.55, 5.89, 4, "hoist top, red below the diagonal"},   {10.67, 3.66, 5, "hoist top, broad white above"},
      {49.55, 4.11, 4, "fly top, red above the diagonal"},    {50.67, 6.34, 5, "fly top, broad white below"},
      {50.45, 24.11, 4, "fly foot, red above the diagonal"},  {49.33, 26.34, 5, "fly foot, broad white below"},
      {10.45, 25.89, 4, "hoist foot, red below the diagonal"}, {9.33, 23.66, 5, "hoist foot, broad white above"},
      {30.0, 2.0, 4, "St George, upright"},                   {5.0, 15.0, 4, "St George, across"},
      {34.0, 2.0, 5, "St George's white border"},             {5.0, 19.0, 5, "St George's white border"},
      {20.0, 2.0, 3, "field"},                                {45.0, 28.0, 3, "field"},
  };
  for (const probe& p : table) {
    const int column = static_cast<int>(p.x * 4.0);
    const int row = static_cast<int>(p.y * 128.0 / 30.0);
    EXPECT_EQ(texel(0, column, row), p.index) << p.what << " (" << column << "," << row << ")";
  }
}

// The white stars of the right half, found in the shown view as 8-connected
// regions: their sizes, in the order they are first met row by row.
std::vector<int> stars_as_shown() {
  std::vector<int> label(241 * 256, 0);
  std::vector<int> sizes;
  for (int row = 0; row < 256; ++row)
    for (int s = 0; s <= 240; ++s) {
      if (texel(1, right_column(s), row) != 5 || label[row * 241 + s] != 0) continue;
      sizes.push_back(0);
      std::vector<std::pair<int, int>> todo{{s, row}};
      label[row * 241 + s] = static_cast<int>(sizes.size());
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        ++sizes.back();
        const int nx[8] = {x - 1, x + 1, x, x, x - 1, x - 1, x + 1, x + 1};
        const int ny[8] = {y, y, y - 1, y + 1, y - 1, y + 1, y - 1, y + 1};
        for (int k = 0; k < 8; ++k) {
          if (nx[k] < 0 || nx[k] > 240 || ny[k] < 0 || ny[k] > 255) continue;
          if (label[ny[k] * 241 + nx[k]] != 0 || texel(1, right_column(nx[k]), ny[k]) != 5) continue;
          label[ny[k] * 241 + nx[k]] = static_cast<int>(sizes.size());
          todo.push_back({nx[k], ny[k]});
        }
      }
    }
  return sizes;
}

TEST(FlagTextures, SouthernCrossIsFiveWholeStarsInTheShownView) {
  // Gamma, Delta, Beta, Epsilon, Alpha from the top; Epsilon the small one.
  const std::vector<int> sizes = stars_as_shown();
  ASSERT_EQ(sizes.size(), 5u);
  int smallest = 0;
  for (std::size_t i = 1; i < sizes.size(); ++i)
    if (sizes[i] < sizes[smallest]) smallest = static_cast<int>(i);
  EXPECT_EQ(smallest, 3);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (static_cast<int>(i) != smallest) {
      EXPECT_GT(sizes[i], 2 * sizes[smallest]);
    }
  }
  // No star reaches the edges of the shown half or the never-shown columns.
  for (int row = 0; row < 256; ++row) {
    for (int column = 225; column < 240; ++column) EXPECT_EQ(texel(1, column, row), 3);
    EXPECT_EQ(texel(1, right_column(0), row), 3);
    EXPECT_EQ(texel(1, right_column(240), row), 3);
  }
}

TEST(Palettes, StoredValues) {
  const std::uint8_t* a = assets::palette_a();
  const std::uint8_t* logo = assets::logo_palette();
  struct entry {
    const std::uint8_t* palette;
    int index;
    rgb value;
  };
  const entry table[] = {
      {a, 0, {0, 0, 0}},        {a, 1, {0, 0, 255}},     {a, 2, {255, 255, 0}},  {a, 3, {4, 0, 141}},
      {a, 4, {255, 0, 0}},      {a, 5, {252, 253, 250}}, {a, 6, {0, 0, 255}},    {a, 7, {255, 255, 255}},
      {a, 15, {255, 255, 255}}, {a, 16, {0, 0, 0}},      {a, 23, {96, 96, 96}},  {a, 31, {252, 252, 252}},
      {a, 32, {255, 255, 255}}, {a, 39, {255, 255, 255}}, {a, 40, {0, 0, 255}},  {a, 55, {0, 0, 135}},
      {a, 56, {255, 255, 255}}, {a, 59, {255, 255, 255}}, {a, 60, {0, 192, 255}}, {a, 75, {0, 102, 135}},
      {a, 76, {255, 255, 255}}, {a, 255, {255, 255, 255}}, {logo, 0, {0, 1, 0}}, {logo, 8, {255, 255, 255}},
      {logo, 39, {255, 255, 255}}, {logo, 40, {0, 192, 255}}, {logo, 55, {0, 102, 135}},
      {logo, 56, {255, 255, 255}}, {logo, 255, {255, 255, 255}},
  };
  for (const entry& e : table)
    EXPECT_EQ(packed_entry(e.palette, e.index), e.value) << (e.palette == a ? "A " : "logo ") << e.index;
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(packed_entry(a, 40 + k), (rgb{0, 0, 255 - 8 * k}));
    EXPECT_EQ(packed_entry(a, 60 + k), (rgb{0, 192 - 6 * k, 255 - 8 * k}));
    EXPECT_EQ(packed_entry(logo, 40 + k), packed_entry(a, 60 + k));
  }
  // The logo's ramp runs from dark red to yellow: red never falls, green
  // rises, and it ends brighter than it starts.
  for (int i = 1; i < 7; ++i) {
    EXPECT_LE(packed_entry(logo, i)[0], packed_entry(logo, i + 1)[0]);
    EXPECT_LT(packed_entry(logo, i)[1], packed_entry(logo, i + 1)[1]);
  }
}

TEST(Palettes, BIsAWithTheFlagEntriesWhite) {
  for (int i = 0; i < 256; ++i) {
    if (i >= 1 && i <= 5)
      EXPECT_EQ(packed_entry(assets::palette_b(), i), (rgb{255, 255, 255})) << i;
    else
      EXPECT_EQ(packed_entry(assets::palette_b(), i), packed_entry(assets::palette_a(), i)) << i;
  }
}

TEST(Palettes, ConvertedExamples) {
  EXPECT_EQ(converted_entry(assets::palette_a(), 5), (rgb{63, 63, 62}));
  EXPECT_EQ(converted_entry(assets::palette_b(), 5), (rgb{63, 63, 63}));
  EXPECT_EQ(converted_entry(assets::logo_palette(), 0), (rgb{0, 0, 0}));
}

TEST(Logo, PixelsInTheRampAndNotTheCaptionsEntries) {
  std::set<int> used;
  for (std::size_t i = 0; i < assets::logo_width * assets::logo_height; ++i) {
    const int p = assets::logo_pixels()[i];
    ASSERT_LE(p, 7) << "pixel " << i;
    ASSERT_FALSE(p >= 40 && p <= 55) << "pixel " << i;
    used.insert(p);
  }
  EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));  // drawn with the whole ramp
  // The picture stands on its background: the corners are index 0.
  EXPECT_EQ(assets::logo_pixels()[0], 0);
  EXPECT_EQ(assets::logo_pixels()[112], 0);
}

const std::uint8_t* cell_pixel(int n, int k, int j) {
  return assets::font_pixels() + (n / 20 * 16 + j) * 320 + n % 20 * 16 + k;
}

int ink_in_cell(int n) {
  int ink = 0;
  for (int j = 0; j < 16; ++j)
    for (int k = 0; k < 16; ++k) ink += *cell_pixel(n, k, j) != 0;
  return ink;
}

TEST(FontSheet, MaskBytesHeaderPaletteAndCells) {
  for (std::size_t i = 0; i < 320 * 48; ++i) ASSERT_LE(assets::font_pixels()[i], 1) << "pixel " << i;
  const std::uint8_t* palette = assets::font_sheet + 12;
  EXPECT_EQ(packed_entry(palette, 0), (rgb{0, 0, 0}));
  for (int i = 1; i < 256; ++i) EXPECT_EQ(packed_entry(palette, i), (rgb{255, 255, 255})) << i;
  EXPECT_EQ(ink_in_cell(0), 0);
  EXPECT_EQ(ink_in_cell(59), 0);
  // Every character's cell has ink, and so has each column of the
  // two-cell-high title graphic.
  for (int n : {13, 14, 15, 20}) EXPECT_GT(ink_in_cell(n), 0) << "cell " << n;
  for (int n = 33; n < 59; ++n) EXPECT_GT(ink_in_cell(n), 0) << "cell " << n;
  for (int n = 1; n <= 12; ++n) EXPECT_GT(ink_in_cell(n) + ink_in_cell(n + 20), 0) << "title cell " << n;
  int figures = 0;
  for (int n = 16; n <= 19; ++n) figures += ink_in_cell(n);
  EXPECT_GT(figures, 0);
}

TEST(FontSheet, CharactersInTheirCells) {
  struct glyph {
    char ch;
    int cell;
  };
  const glyph table[] = {{'A', 33}, {'G', 39}, {'H', 40}, {'Z', 58}, {'-', 13}, {'.', 14}, {'!', 15}, {',', 20}};
  for (const glyph& g : table) EXPECT_GT(ink_in_cell(g.cell), 0) << g.ch;
  // The full stop sits low in its cell and the hyphen in the middle, so the
  // two cannot have been swapped.
  EXPECT_NE(*cell_pixel(14, 7, 12), 0);
  EXPECT_EQ(*cell_pixel(14, 7, 7), 0);
  EXPECT_NE(*cell_pixel(13, 7, 7), 0);
  EXPECT_EQ(*cell_pixel(13, 7, 12), 0);
}

TEST(FontSheet, EveryCharacterOfTheShowsTextsDrawsInk) {
  // Through the font code: each non-space character draws something; the
  // space draws nothing.
  std::vector<std::uint8_t> buffer(320 * 200);
  for (const char* text : {static_cast<const char*>(assets::scroll_text), "GRAVELKNIGHTS"})
    for (const char* p = text; *p != 0; ++p) {
      std::fill(buffer.begin(), buffer.end(), 0);
      draw::draw_char(buffer.data(), static_cast<std::uint8_t>(*p), 100, 50, 60);
      const bool drew = std::any_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b != 0; });
      EXPECT_EQ(drew, *p != ' ') << "'" << *p << "' at " << (p - text);
    }
}

}  // namespace
