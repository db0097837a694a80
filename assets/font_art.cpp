// The font sheet: 320 x 48 pixels of 0 (empty) and 1 (ink), 20 cells of
// 16 x 16 per row. Letters A..G sit in cells 33..39 and H..Z in 40..58; the
// hyphen in 13, the full stop in 14, the exclamation mark in 15 and the comma
// in 20; cells 0 and 59 stay empty (59 is the space). Cells 1..12 over 21..32
// hold the title graphic, the word TRILLDAX in letters two cells high with
// horizontal stripes cut across their lower part, and cells 16..19 the
// narrower figures that end its line.
//
// The glyph shapes come from the text art in assets/glyphs.txt; the title
// graphic is drawn from those same shapes, enlarged.
#include <map>
#include <sstream>

#include "assets/art_common.h"
#include "assets/assets.h"

namespace art {

namespace {

constexpr int sheet_width = static_cast<int>(assets::font_sheet_width);
constexpr int cells_per_row = static_cast<int>(assets::font_cells_per_row);
constexpr int cell = 16;

using bitmap = std::vector<std::string>;

// The cell a glyph of the art goes to; the space's cell stays empty, so the
// art has no glyph for it.
int cell_of(char c) { return c == ' ' ? -1 : assets::font_cell(static_cast<unsigned char>(c)); }

// Reads `rows` lines of exactly `width` '#' or '.' characters.
std::string read_rows(std::istream& in, int rows, std::size_t width, bitmap& out, const std::string& what) {
  std::string line;
  for (int r = 0; r < rows; ++r) {
    if (!std::getline(in, line)) return what + ": the art ends early";
    if (line.size() != width || line.find_first_not_of("#.") != std::string::npos)
      return what + ": row " + std::to_string(r) + " is not " + std::to_string(width) + " of '#' and '.'";
    out.push_back(line);
  }
  return {};
}

void put(std::uint8_t* sheet, int x, int y) { sheet[y * sheet_width + x] = 1; }

}  // namespace

std::string draw_font_sheet(const std::string& glyph_art, std::uint8_t* sheet) {
  for (int i = 0; i < sheet_width * static_cast<int>(assets::font_sheet_height); ++i) sheet[i] = 0;

  std::map<char, bitmap> glyphs;
  bitmap figures;
  std::istringstream in(glyph_art);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("glyph ", 0) == 0 && line.size() == 7) {
      const char c = line[6];
      if (cell_of(c) < 0) return std::string("no cell for glyph '") + c + "'";
      if (glyphs.count(c) != 0) return std::string("glyph '") + c + "' given twice";
      if (auto e = read_rows(in, cell, cell, glyphs[c], std::string("glyph ") + c); !e.empty()) return e;
    } else if (line == "figures") {
      if (!figures.empty()) return "figures given twice";
      if (auto e = read_rows(in, cell, 4 * cell, figures, "figures"); !e.empty()) return e;
    } else {
      return "unexpected line: " + line;
    }
  }
  for (const char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ-.,!"))
    if (glyphs.count(c) == 0) return std::string("glyph '") + c + "' missing";
  if (figures.empty()) return "figures missing";

  for (const auto& [c, rows] : glyphs) {
    const int n = cell_of(c);
    const int x0 = (n % cells_per_row) * cell;
    const int y0 = (n / cells_per_row) * cell;
    for (int j = 0; j < cell; ++j)
      for (int k = 0; k < cell; ++k)
        if (rows[j][k] == '#') put(sheet, x0 + k, y0 + j);
  }

  // The figures: 64 x 16 over cells 16..19.
  for (int j = 0; j < cell; ++j)
    for (int k = 0; k < 4 * cell; ++k)
      if (figures[j][k] == '#') put(sheet, 16 * cell + k, j);

  // The title graphic over sheet columns 16..207 and rows 0..31: eight
  // letters in slots 24 wide, each glyph's columns 1..14 widened by 3/2 and
  // its rows 1..13 doubled, then stripes cut across the lower part, closer
  // together toward the foot of the letters.
  constexpr bool cut[16] = {false, false, true, false, false, true, false, true,
                            false, true, false, true, true, false, true, true};
  const std::string title = "TRILLDAX";
  for (std::size_t i = 0; i < title.size(); ++i) {
    const bitmap& g = glyphs[title[i]];
    const int slot = cell + static_cast<int>(i) * 24;
    for (int y = 0; y < 2 * cell; ++y) {
      const int j = (y - 3) / 2 + 1;  // rows 3..28 show glyph rows 1..13
      if (y < 3 || j > 13) continue;
      if (y >= cell && cut[y - cell]) continue;
      for (int x = 0; x < 21; ++x) {
        const int k = x * 2 / 3 + 1;
        if (g[j][k] == '#') put(sheet, slot + 1 + x, y);
      }
    }
  }
  return {};
}

}  // namespace art
