// Shared pieces of the art generator: the picture buffers it fills and the
// small geometry it draws with. Build-time code only; nothing here is linked
// into the show.
//
// Coordinates are continuous: pixel (x, y) covers [x, x + 1) x [y, y + 1) and
// is sampled at its centre (x + 0.5, y + 0.5). With at most a handful of
// palette entries per picture there is no anti-aliasing: a pixel is inside a
// shape or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct point {
  double x;
  double y;
};

// A closed polygon, vertices in order (either winding).
using polygon = std::vector<point>;

// Even-odd test of a point against a polygon.
bool inside(const polygon& poly, point p);

// Signed distance from p to the polygon's outline: negative inside.
double signed_distance(const polygon& poly, point p);

// The n-pointed star with one point straight up: outer radius `outer`,
// inner radius `inner`, both in units of the x axis; y is stretched by
// `y_scale` (a texel of the flag is not square on the cloth).
polygon star(point centre, int points, double outer, double inner, double y_scale);

// The four flag textures, 256 x 256 each, row-major.
void draw_australian_left(std::uint8_t* texture);
void draw_australian_right(std::uint8_t* texture);
void draw_swedish_left(std::uint8_t* texture);
void draw_swedish_right(std::uint8_t* texture);

// The 113 x 100 logo in indices 0..7.
void draw_logo(std::uint8_t* pixels);

// The 320 x 48 font sheet (bytes 0 and 1) from the glyph text art. Returns
// an empty string on success, else what is wrong with the art.
std::string draw_font_sheet(const std::string& glyph_art, std::uint8_t* sheet);

// The packed palettes (768 bytes each) and the scroll text.
void fill_palette_a(std::uint8_t* packed);
void fill_palette_b(std::uint8_t* packed);
void fill_logo_palette(std::uint8_t* packed);
void fill_font_palette(std::uint8_t* packed);
extern const char scroll_text[];

}  // namespace art
