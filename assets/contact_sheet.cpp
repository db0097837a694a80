// trilldax-contact-sheet: pictures of the compiled-in artwork for review.
//
//   trilldax-contact-sheet DIR
//
// writes DIR/contact-sheet.png (the four flag textures through palette A,
// the logo through its palette, the font sheet through its palette and a line
// of text through the scroller's gradient, all at 2x) and DIR/flags-as-shown.png
// (each flag as the waving flag shows it: left texture columns 0..240, then
// the right texture's columns 240..255 and 0..224, at 2x). Colours go through
// the same 6-bit conversion and widening as on the screen.
#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/vga.h"
#include "portable/command_line.h"
#include "support/png_file.h"

namespace {

struct canvas {
  int width;
  int height;
  std::vector<std::uint8_t> rgb;
};

canvas make(int w, int h) { return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3, 40)}; }

// A packed 8-bit component as the display shows it: six bits kept, widened.
std::uint8_t on_screen(std::uint8_t c) { return display::widen_dac(static_cast<std::uint8_t>(c >> 2)); }

void put(canvas& c, int x, int y, const std::uint8_t* packed, std::uint8_t index) {
  std::uint8_t* p = &c.rgb[(static_cast<std::size_t>(y) * c.width + x) * 3];
  for (int k = 0; k < 3; ++k) p[k] = on_screen(packed[3 * index + k]);
}

// Draws a w x h indexed picture at (x0, y0), each pixel as a 2 x 2 block.
void blit2(canvas& c, int x0, int y0, const std::uint8_t* pixels, int w, int h, const std::uint8_t* packed) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) put(c, x0 + 2 * x + dx, y0 + 2 * y + dy, packed, pixels[y * w + x]);
}

// A line of text as the scroller draws it (row j in colour base + j), at 2x.
void text2(canvas& c, int x0, int y0, const char* text, const std::uint8_t* packed, int base) {
  const std::uint8_t* sheet = assets::font_pixels();
  constexpr int width = static_cast<int>(assets::font_sheet_width);
  constexpr int per_row = static_cast<int>(assets::font_cells_per_row);
  for (int i = 0; text[i] != 0; ++i) {
    const int n = assets::font_cell(static_cast<unsigned char>(text[i]));
    if (n < 0) continue;
    const int gx = (n % per_row) * 16;
    const int gy = (n / per_row) * 16;
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k) {
        if (sheet[(gy + j) * width + gx + k] == 0) continue;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            put(c, x0 + 2 * (16 * i + k) + dx, y0 + 2 * j + dy, packed, static_cast<std::uint8_t>(base + j));
      }
  }
}

bool write_png(const canvas& c, const std::string& path) {
  const std::string error = png_file::write_rgb(path, c.rgb.data(), c.width, c.height);
  if (!error.empty()) std::fprintf(stderr, "trilldax-contact-sheet: %s\n", error.c_str());
  return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = portable::arguments(argc, argv);
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: trilldax-contact-sheet DIR\n");
    return 2;
  }
  const std::string& dir = args[1];
  const int gap = 16;

  canvas sheet = make(4 * 512 + 5 * gap, gap + 512 + gap + 200 + gap + 32 + gap);
  for (int n = 0; n < 4; ++n) blit2(sheet, gap + n * (512 + gap), gap, assets::texture(n), 256, 256, assets::palette_a());
  const int row2 = gap + 512 + gap;
  blit2(sheet, gap, row2, assets::logo_pixels(), static_cast<int>(assets::logo_width),
        static_cast<int>(assets::logo_height), assets::logo_palette());
  blit2(sheet, gap + 226 + gap, row2, assets::font_pixels(), static_cast<int>(assets::font_sheet_width),
        static_cast<int>(assets::font_sheet_height), assets::font_sheet + 12);
  text2(sheet, gap + 226 + gap + 640 + gap, row2, "GRAVELKNIGHTS", assets::logo_palette(), 40);
  text2(sheet, gap + 226 + gap + 640 + gap, row2 + 48, "TRILLDAX - A SCROLLER.", assets::palette_a(), 60);
  text2(sheet, gap + 226 + gap + 640 + gap, row2 + 96, "QUICK BROWN FOX JUMPS", assets::palette_a(), 60);
  text2(sheet, gap + 226 + gap + 640 + gap, row2 + 144, "OVER THE LAZY DOG,", assets::palette_a(), 60);
  text2(sheet, gap, row2 + 200 + gap, "ABCDEFGHIJKLMNOPQRSTUVWXYZ-.,", assets::palette_a(), 60);

  // Each flag as shown: 481 texel columns, the right texture wrapped.
  canvas flags = make(gap + 962 + gap, gap + 512 + gap + 512 + gap);
  for (int f = 0; f < 2; ++f) {
    const std::uint8_t* left = assets::texture(f == 0 ? 2 : 0);
    const std::uint8_t* right = assets::texture(f == 0 ? 3 : 1);
    std::vector<std::uint8_t> shown(481 * 256);
    for (int v = 0; v < 256; ++v)
      for (int s = 0; s <= 480; ++s)
        shown[v * 481 + s] = s <= 240 ? left[v * 256 + s] : right[v * 256 + (s % 256)];
    blit2(flags, gap, gap + f * (512 + gap), shown.data(), 481, 256, assets::palette_a());
  }

  const bool ok = write_png(sheet, dir + "/contact-sheet.png") && write_png(flags, dir + "/flags-as-shown.png");
  return ok ? 0 : 1;
}
