// trilldax-icon: the desktop icon, drawn from the compiled-in logo.
//
//   trilldax-icon DIR SIZE...
//
// writes DIR/trilldax-SIZE.png for each SIZE (in pixels, 8 to 1024): the
// logo through its palette, centred on a transparent square, its background
// (index 0) transparent. From 113 pixels up the logo is enlarged by the
// largest whole factor that fits, each pixel a square block, so the large
// icons stay as crisp as the title; below that it is reduced by area
// sampling (each icon pixel the coverage-weighted mean of the logo pixels
// under it, colours weighted by their opacity), which keeps the small icons'
// outlines smooth. Colours go through the same 6-bit conversion and widening
// as on the screen.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/vga.h"
#include "portable/command_line.h"
#include "support/png_file.h"

namespace {

constexpr int logo_w = static_cast<int>(assets::logo_width);
constexpr int logo_h = static_cast<int>(assets::logo_height);

// Logo pixel (x, y) as opaque RGB, or transparent where it is background.
struct texel {
  double r, g, b, a;
};

texel logo_texel(int x, int y) {
  const std::uint8_t index = assets::logo_pixels()[y * logo_w + x];
  if (index == 0) return {0, 0, 0, 0};
  const std::uint8_t* packed = assets::logo_palette() + 3 * index;
  auto c = [](std::uint8_t v) { return static_cast<double>(display::widen_dac(static_cast<std::uint8_t>(v >> 2))); };
  return {c(packed[0]), c(packed[1]), c(packed[2]), 1};
}

// How much of source interval [s, s + 1) lies inside [lo, hi).
double overlap(int s, double lo, double hi) { return std::fmax(0.0, std::fmin(hi, s + 1.0) - std::fmax(lo, s)); }

std::vector<std::uint8_t> draw_icon(int size) {
  // The logo's size in the icon: a whole factor when enlarged, else fitted.
  const double scale = size >= logo_w ? std::floor(size / static_cast<double>(logo_w))
                                      : size / static_cast<double>(logo_w);
  const int w = static_cast<int>(std::lround(logo_w * scale));
  const int h = static_cast<int>(std::lround(logo_h * scale));
  const int x0 = (size - w) / 2;
  const int y0 = (size - h) / 2;
  const double sx = static_cast<double>(logo_w) / w;  // logo pixels per icon pixel
  const double sy = static_cast<double>(logo_h) / h;

  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
  for (int y = 0; y < h; ++y) {
    const double top = y * sy, bottom = (y + 1) * sy;
    for (int x = 0; x < w; ++x) {
      const double left = x * sx, right = (x + 1) * sx;
      double r = 0, g = 0, b = 0, a = 0;
      for (int v = static_cast<int>(top); v < logo_h && v < bottom; ++v)
        for (int u = static_cast<int>(left); u < logo_w && u < right; ++u) {
          const double weight = overlap(u, left, right) * overlap(v, top, bottom);
          const texel t = logo_texel(u, v);
          r += weight * t.a * t.r;
          g += weight * t.a * t.g;
          b += weight * t.a * t.b;
          a += weight * t.a;
        }
      if (a <= 0) continue;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y0 + y) * size + (x0 + x)) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(r / a));
      p[1] = static_cast<std::uint8_t>(std::lround(g / a));
      p[2] = static_cast<std::uint8_t>(std::lround(b / a));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * a / (sx * sy)));
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = portable::arguments(argc, argv);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: trilldax-icon DIR SIZE...\n");
    return 2;
  }
  const std::string& dir = args[1];
  for (std::size_t i = 2; i < args.size(); ++i) {
    const char* text = args[i].c_str();
    char* end = nullptr;
    const long size = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || size < 8 || size > 1024) {
      std::fprintf(stderr, "trilldax-icon: %s is not a size from 8 to 1024\n", text);
      return 2;
    }
    const int s = static_cast<int>(size);
    const std::string error = png_file::write_rgba(dir + "/trilldax-" + args[i] + ".png", draw_icon(s).data(), s, s);
    if (!error.empty()) {
      std::fprintf(stderr, "trilldax-icon: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
