// Bitmap font text, drawn from a fixture sheet of our own: every cell holds
// a different asymmetric pattern with ink bytes of many values, and the
// sheet's width and glyphs per row (352, 22) differ from the embedded sheet's,
// so a wrong cell, a flipped glyph or a hard-wired layout shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "draw/font.h"

namespace {

using buffer = std::vector<std::uint8_t>;

constexpr int width = 320;
constexpr int height = 200;
constexpr int sheet_width = 352;
constexpr int per_row = 22;
constexpr int space_glyph = 59;

bool fixture_ink(int n, int k, int j) { return n != space_glyph && (3 * k + 5 * j + n) % 7 < 3; }

std::vector<std::uint8_t> make_sheet(std::uint32_t w, std::uint32_t g, std::size_t pixel_bytes) {
  std::vector<std::uint8_t> s(12 + 768 + pixel_bytes, 0);
  for (int b = 0; b < 4; ++b) {
    s[b] = static_cast<std::uint8_t>(w >> (8 * b));
    s[4 + b] = static_cast<std::uint8_t>(48u >> (8 * b));
    s[8 + b] = static_cast<std::uint8_t>(g >> (8 * b));
  }
  for (int i = 0; i < 768; ++i) s[12 + i] = static_cast<std::uint8_t>(i * 7 + 1);  // read by nothing
  return s;
}

const std::vector<std::uint8_t>& fixture() {
  static const std::vector<std::uint8_t> sheet = [] {
    std::vector<std::uint8_t> s = make_sheet(sheet_width, per_row, sheet_width * 48);
    for (int n = 0; n < 3 * per_row; ++n)
      for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 16; ++k)
          if (fixture_ink(n, k, j))
            s[780 + (n / per_row * 16 + j) * sheet_width + n % per_row * 16 + k] =
                static_cast<std::uint8_t>(1 + (k * 16 + j) % 255);
    return s;
  }();
  return sheet;
}

// Something other than 0 everywhere, so the gaps between strokes show through.
buffer background() {
  buffer b(width * height);
  for (int i = 0; i < width * height; ++i) b[i] = static_cast<std::uint8_t>(200 + i % 13);
  return b;
}

// What a cell whose ink(k, j) says where it is inked, at (x, y) in base
// colour c, must leave in b: the inked pixels on the buffer take c + j.
template <class Ink>
void expect_cell(buffer& b, std::int64_t x, std::int64_t y, int c, const Ink& ink) {
  for (int j = 0; j < 16; ++j)
    for (int k = 0; k < 16; ++k) {
      const std::int64_t sx = x + k, sy = y + j;
      if (sx >= 0 && sx < width && sy >= 0 && sy < height && ink(k, j))
        b[sy * width + sx] = static_cast<std::uint8_t>((c + j) % 256);
    }
}

// What glyph n of the fixture at (x, y) in base colour c must leave in b.
void expect_glyph(buffer& b, int n, std::int64_t x, std::int64_t y, int c) {
  expect_cell(b, x, y, c, [n](int k, int j) { return fixture_ink(n, k, j); });
}

buffer draw_char(std::uint8_t ch, std::int32_t x, std::int32_t y, std::uint8_t colour) {
  buffer b = background();
  draw::draw_char_from(fixture(), b.data(), ch, x, y, colour);
  return b;
}

buffer draw_string(const char* text, std::int32_t x, std::int32_t y, std::uint8_t colour) {
  buffer b = background();
  draw::draw_string_from(fixture(), b.data(), text, x, y, colour);
  return b;
}

TEST(DrawChar, EachSupportedCharacterDrawsItsGlyphInAGradient) {
  std::vector<std::pair<char, int>> table = {{' ', 59}, {',', 20}, {'-', 13}, {'.', 14}};
  for (char c = 'A'; c <= 'Z'; ++c) table.emplace_back(c, c - 32);
  for (const auto& [ch, n] : table) {
    buffer expected = background();
    expect_glyph(expected, n, 100, 60, 60);
    EXPECT_EQ(draw_char(static_cast<std::uint8_t>(ch), 100, 60, 60), expected) << "'" << ch << "'";
  }
}

TEST(DrawChar, UnsupportedCharactersDrawNothing) {
  const std::string supported = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ,-.";
  for (int ch = 0; ch < 256; ++ch) {
    if (supported.find(static_cast<char>(ch)) != std::string::npos) continue;
    EXPECT_EQ(draw_char(static_cast<std::uint8_t>(ch), 100, 60, 60), background()) << "code " << ch;
  }
}

TEST(DrawChar, ClipsColumnByColumnAndKeepsToTheBuffersRows) {
  const struct {
    std::int32_t x, y;
    std::uint8_t colour;
  } cases[] = {
      {-5, 50, 60},  {312, 50, 60},  {-15, 0, 40},   {319, 184, 40},  {0, 184, 250},  // inside or cut
      {-16, 50, 60}, {320, 50, 60},  {INT32_MIN, 50, 60}, {INT32_MAX, 50, 60},       // wholly outside
      {40, -5, 60},  {40, 190, 60},  {40, -16, 60},  {40, 200, 60},                  // past the rows
      {40, INT32_MIN, 60}, {40, INT32_MAX, 60},
  };
  for (const auto& c : cases) {
    buffer expected = background();
    expect_glyph(expected, 'K' - 32, c.x, c.y, c.colour);
    EXPECT_EQ(draw_char('K', c.x, c.y, c.colour), expected)
        << "x " << c.x << " y " << c.y << " colour " << int{c.colour};
  }
  // The two cuts named by the layout: columns 5..15 of the glyph in screen
  // columns 0..10, and columns 0..7 in 312..319.
  const buffer left = draw_char('K', -5, 50, 60);
  const buffer right = draw_char('K', 312, 50, 60);
  const buffer bg = background();
  for (int j = 0; j < 16; ++j)
    for (int k = 0; k < 16; ++k) {
      const int i = (50 + j) * width;
      if (k >= 5) {
        EXPECT_EQ(left[i + k - 5] != bg[i + k - 5], fixture_ink('K' - 32, k, j));
      }
      if (k <= 7) {
        EXPECT_EQ(right[i + 312 + k] != bg[i + 312 + k], fixture_ink('K' - 32, k, j));
      }
    }
}

TEST(DrawChar, ASheetThatHoldsLessThanItsHeaderSaysDrawsNothing) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> sheet;
  } cases[] = {
      {"no glyphs per row", make_sheet(320, 0, 320 * 48)},
      {"pixels cut short", make_sheet(320, 20, 320 * 40)},
      {"a width beyond the pixels", make_sheet(0xFFFFFFFFu, 20, 320 * 48)},
      {"header only", make_sheet(320, 20, 0)},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> sheet = c.sheet;
    std::fill(sheet.begin() + 780, sheet.end(), 1);
    buffer b = background();
    draw::draw_char_from(sheet, b.data(), 'Z', 100, 60, 60);  // glyph 58, the last cell row
    EXPECT_EQ(b, background()) << c.what;
  }
}

TEST(DrawString, AdvancesSixteenPixelsPerCharacterWhateverItDraws) {
  const struct {
    const char* text;
    std::int32_t x;
  } cases[] = {
      {"", 40},
      {"A B", 40},
      {"AzB.", 40},       // z has no glyph but still takes its cell
      {"GRAVELKNIGHTS", 56},
      {"HELLO, WORLD -", -37},
      {"THE END", 300},
  };
  for (const auto& c : cases) {
    buffer expected = background();
    for (int i = 0; c.text[i] != '\0'; ++i) {
      const char ch = c.text[i];
      const bool drawn = (ch >= 'A' && ch <= 'Z') || ch == ',' || ch == '-' || ch == '.';
      const int n = ch == ',' ? 20 : ch == '-' ? 13 : ch == '.' ? 14 : ch - 32;
      if (drawn) expect_glyph(expected, n, c.x + 16 * i, 30, 40);
    }
    EXPECT_EQ(draw_string(c.text, c.x, 30, 40), expected) << "\"" << c.text << "\" at " << c.x;
  }
}

TEST(DrawString, LongTextFarOffEitherEdge) {
  // The last three of 303 cells on the screen at the left; and a text whose
  // positions run past the 32-bit range on the right, drawing nothing.
  const std::string text = std::string(300, 'W') + "XYZ";
  buffer expected = background();
  for (int i = 300; i < 303; ++i) expect_glyph(expected, text[i] - 32, -16 * 300 + 16 * i, 80, 60);
  EXPECT_EQ(draw_string(text.c_str(), -16 * 300, 80, 60), expected);
  EXPECT_EQ(draw_string(text.c_str(), INT32_MAX - 100, 80, 60), background());
  EXPECT_EQ(draw_string(text.c_str(), INT32_MIN, 80, 60), background());
}

TEST(DrawString, EmbeddedSheetKeepsTheLayoutTheDrawingReads) {
  EXPECT_EQ(assets::font_width(), 320u);
  EXPECT_EQ(assets::font_glyphs_per_row(), 20u);
  // Every glyph of the embedded sheet stays inside its cell and takes the
  // gradient's colours.
  for (const char* ch : {"A", "Z", ",", "-", ".", " "}) {
    buffer b(width * height, 0);
    draw::draw_string(b.data(), ch, 100, 60, 60);
    for (int i = 0; i < width * height; ++i) {
      if (b[i] == 0) continue;
      const int x = i % width, y = i / width;
      EXPECT_TRUE(x >= 100 && x < 116 && y >= 60 && y < 76) << ch << " at (" << x << ", " << y << ")";
      EXPECT_EQ(b[i], 60 + (y - 60));
    }
  }
}

TEST(DrawString, EmbeddedSheetDrawsAsACopyOfItReadAfresh) {
  // The embedded sheet is drawn from masks built once; a copy of it at
  // another address is read afresh for each glyph. Both must give the same
  // pixels for every character, clipped at either edge, cut at the buffer's
  // rows, and with the gradient wrapping past 255.
  const std::vector<std::uint8_t> copy(assets::font_sheet,
                                       assets::font_sheet + assets::font_sheet_bytes);
  const struct {
    std::int32_t x, y;
    std::uint8_t colour;
  } places[] = {{100, 60, 60}, {-5, 50, 40}, {-15, 0, 60}, {312, 184, 60},
                {319, 10, 250}, {40, -7, 60}, {40, 190, 60}};
  for (int ch = 0; ch < 256; ++ch)
    for (const auto& p : places) {
      buffer from_table = background();
      buffer from_copy = background();
      draw::draw_char(from_table.data(), static_cast<std::uint8_t>(ch), p.x, p.y, p.colour);
      draw::draw_char_from(copy, from_copy.data(), static_cast<std::uint8_t>(ch), p.x, p.y, p.colour);
      ASSERT_EQ(from_table, from_copy) << "code " << ch << " at (" << p.x << ", " << p.y << ")";
    }
  const char* text = assets::scroll_text;
  for (const std::int32_t x : {320, 200, 0, -100, -1000, -16 * 200 - 7}) {
    buffer from_table = background();
    buffer from_copy = background();
    draw::draw_string(from_table.data(), text, x, 50, 60);
    draw::draw_string_from(copy, from_copy.data(), text, x, 50, 60);
    ASSERT_EQ(from_table, from_copy) << "scroll text at " << x;
  }
}

// The embedded sheet's glyph of ch, read straight from the sheet's bytes:
// whether its pixel in column k, row j is ink; false for a character with no
// glyph.
bool sheet_ink(char ch, int k, int j) {
  const int n = ch >= 'A' && ch <= 'Z' ? ch - 32
                : ch == ','            ? 20
                : ch == '-'            ? 13
                : ch == '.'            ? 14
                : ch == ' '            ? 59
                                       : -1;
  return n >= 0 && assets::font_pixels()[(n / 20 * 16 + j) * 320 + n % 20 * 16 + k] != 0;
}

// What ch from the embedded sheet at (x, y) in base colour c must leave in b.
void expect_sheet_glyph(buffer& b, char ch, std::int64_t x, std::int64_t y, int c) {
  expect_cell(b, x, y, c, [ch](int k, int j) { return sheet_ink(ch, k, j); });
}

TEST(DrawString, EmbeddedSheetMatchesItsPixelsReadOneByOne) {
  // Every character at every position from wholly off the left edge to wholly
  // off the right, on rows inside the buffer, cut at its top or bottom or
  // wholly past them, with gradients that wrap past 255. As the text slides
  // by one pixel at a time, draw_string puts each of its characters at every
  // x from -16 to 320; draw_char then draws each character there alone.
  const char text[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ,-.";
  const std::int32_t length = sizeof text - 1;
  const struct {
    std::int32_t y;
    std::uint8_t colour;
  } rows[] = {
      {50, 60},  {0, 250},   {184, 245}, {-6, 100},  {-13, 7},         {191, 255},        // kept or cut
      {197, 0},  {-16, 60},  {200, 60},  {-1, 252},  {INT32_MIN, 60},  {INT32_MAX, 60},  // cut or past
  };
  const buffer bg = background();
  buffer b, expected;
  for (const auto& r : rows)
    for (std::int32_t x = -16 * length; x <= width; ++x) {
      b = bg;
      expected = bg;
      draw::draw_string(b.data(), text, x, r.y, r.colour);
      for (std::int32_t i = 0; i < length; ++i) expect_sheet_glyph(expected, text[i], x + 16 * i, r.y, r.colour);
      ASSERT_EQ(b, expected) << "text at (" << x << ", " << r.y << ") colour " << int{r.colour};
    }
  for (const auto& r : {rows[0], rows[2], rows[3], rows[5]})
    for (const char ch : text)
      for (std::int32_t x = -16; x <= width; ++x) {
        b = bg;
        expected = bg;
        draw::draw_char(b.data(), static_cast<std::uint8_t>(ch), x, r.y, r.colour);
        expect_sheet_glyph(expected, ch, x, r.y, r.colour);
        ASSERT_EQ(b, expected) << "'" << ch << "' at (" << x << ", " << r.y << ") colour " << int{r.colour};
      }
}

TEST(DrawString, ASheetChangedBetweenCallsIsDrawnAsItIsNow) {
  // The same buffer, first as the fixture, then with its ink cleared, then
  // with a new pattern: nothing of an earlier state may be remembered.
  std::vector<std::uint8_t> sheet = fixture();
  buffer b = background();
  draw::draw_string_from(sheet, b.data(), "AB", 100, 60, 60);
  buffer expected = background();
  expect_glyph(expected, 'A' - 32, 100, 60, 60);
  expect_glyph(expected, 'B' - 32, 116, 60, 60);
  EXPECT_EQ(b, expected);

  std::fill(sheet.begin() + 780, sheet.end(), 0);
  b = background();
  draw::draw_string_from(sheet, b.data(), "AB", 100, 60, 60);
  EXPECT_EQ(b, background()) << "cleared sheet";

  const int a = 'A' - 32;
  sheet[780 + (a / per_row * 16 + 3) * sheet_width + a % per_row * 16 + 5] = 9;  // column 5, row 3
  b = background();
  draw::draw_char_from(sheet, b.data(), 'A', 100, 60, 60);
  expected = background();
  expected[63 * width + 105] = 63;
  EXPECT_EQ(b, expected) << "one ink byte";
}

}  // namespace
