// The four flag textures.
//
// The waving flag shows 481 texel columns by 256 rows of each flag: columns
// 0..240 of the left texture, then columns 240..255 and 0..224 of the right
// texture (the rasteriser wraps u at 256, so the right texture appears shifted
// by 16 columns and its columns 225..239 are never seen). The drawings below
// are laid out in that shown view, in flag units where the hoist (256 rows) is
// 1 and the whole shown width (480 columns) is 2, the 2:1 of the real flags:
// the Union Jack and the stars' positions are placed in these units.
//
// The cloth the flag is drawn on is 640 x 360 world units, a little squarer
// than 2:1, so a texel there is 640/480 wide and 360/256 high. The stars are
// drawn round on the cloth, not in flag units, so that they keep their shape
// on screen: 1.055 times as wide in columns as they are tall in rows.
//
// Australian flag (indices 3 dark blue, 4 red, 5 white): the Union Jack in
// the upper hoist quarter to its 60 x 30 construction, the Commonwealth Star
// below it and the Southern Cross in the fly, at the positions and sizes of
// the flag's official construction. Swedish flag (1 blue, 2 yellow): the
// bars at the rows and columns the show's layout fixes.
#include <cmath>

#include "assets/art_common.h"

namespace art {

namespace {

constexpr int size = 256;
constexpr double texels_per_unit_x = 240.0;  // flag units -> texture columns
constexpr double texels_per_unit_y = 256.0;  // flag units -> texture rows
// A star's height in rows over its width in columns, for a star round on the cloth.
constexpr double y_scale = (640.0 / 480.0) / (360.0 / 256.0);

constexpr std::uint8_t dark_blue = 3;
constexpr std::uint8_t red = 4;
constexpr std::uint8_t white = 5;

// The Union Jack at canton point (x, y) in its own 60 x 30 units.
std::uint8_t union_jack(double x, double y) {
  const double cx = 30.0;
  const double cy = 15.0;
  // St George's cross: red 6 wide on a white cross 10 wide.
  if (std::fabs(x - cx) < 3.0 || std::fabs(y - cy) < 3.0) return red;
  if (std::fabs(x - cx) < 5.0 || std::fabs(y - cy) < 5.0) return white;
  // The saltires. Distances across each diagonal in the same units; the
  // white of St Andrew is 6 wide, the red of St Patrick 2 wide and set off
  // the diagonal so that the broad white is uppermost at the hoist, the flag
  // keeping only its half-turn symmetry.
  const double d1 = (2.0 * y - x) / std::sqrt(5.0);         // diagonal from the top of the hoist
  const double d2 = (2.0 * y + x - 60.0) / std::sqrt(5.0);  // diagonal from the foot of the hoist
  const bool left = x < cx;
  const bool top = y < cy;
  // Which diagonal this quarter holds, and on which side of it the red lies.
  const bool on_d1 = left == top;
  const double d = on_d1 ? d1 : d2;
  const double side = (left ? 1.0 : -1.0);  // red below the line at the hoist, above it at the fly
  const double across = d * side;
  if (across > 0.0 && across < 2.0) return red;
  if (std::fabs(d) < 3.0) return white;
  return dark_blue;
}

void fill(std::uint8_t* texture, std::uint8_t index) {
  for (int i = 0; i < size * size; ++i) texture[i] = index;
}

// Paints every texel whose centre, placed at its shown column, lies in the
// polygon (given in shown-view texels).
void paint(std::uint8_t* texture, const polygon& poly, std::uint8_t index, bool right_half) {
  for (int v = 0; v < size; ++v)
    for (int u = 0; u < size; ++u) {
      const int shown = right_half ? (u >= 240 ? u : u + 256) : u;
      if (inside(poly, {shown + 0.5, v + 0.5})) texture[v * size + u] = index;
    }
}

// A star of the flag from its centre and outer diameter (a fraction of the
// hoist) in flag units.
polygon flag_star(double x, double y, int points, double diameter) {
  const double outer = diameter / 2.0 * texels_per_unit_y / y_scale;
  return star({x * texels_per_unit_x, y * texels_per_unit_y}, points, outer, outer * 4.0 / 9.0, y_scale);
}

}  // namespace

void draw_australian_left(std::uint8_t* texture) {
  fill(texture, dark_blue);
  // The canton is the upper hoist quarter: shown columns 0..240, rows 0..127.
  // Columns 241..255 are never shown; the cross arms carry on across them.
  for (int v = 0; v < 128; ++v)
    for (int u = 0; u < size; ++u) {
      const double x = ((u < 240 ? u : 239) + 0.5) * 60.0 / 240.0;
      const double y = (v + 0.5) * 30.0 / 128.0;
      texture[v * size + u] = union_jack(x, y);
    }
  // The Commonwealth Star: seven points, at three quarters of the hoist and
  // centred in the texture's width, as large as columns 91..164 and rows
  // 156..224 allow: 35.8 rows in outer radius, where the flag's own 3/10 of
  // the hoist across (38.4 rows) would not fit.
  const double outer = 35.8 / y_scale;
  paint(texture, star({127.5, 192.0}, 7, outer, outer * 4.0 / 9.0, y_scale), white, false);
}

void draw_australian_right(std::uint8_t* texture) {
  fill(texture, dark_blue);
  // The Southern Cross. Positions from the fly's vertical centre line
  // (x = 1.5) and the horizontal centre line (y = 0.5); the four large stars
  // are 1/7 of the hoist across, Epsilon 1/12.
  paint(texture, flag_star(1.5, 1.0 - 1.0 / 6.0, 7, 1.0 / 7.0), white, true);              // Alpha
  paint(texture, flag_star(1.25, 0.5 - 1.0 / 16.0, 7, 1.0 / 7.0), white, true);            // Beta
  paint(texture, flag_star(1.5, 1.0 / 6.0, 7, 1.0 / 7.0), white, true);                    // Gamma
  paint(texture, flag_star(1.5 + 2.0 / 9.0, 0.5 - 31.0 / 240.0, 7, 1.0 / 7.0), white, true);  // Delta
  paint(texture, flag_star(1.6, 0.5 + 1.0 / 24.0, 5, 1.0 / 12.0), white, true);            // Epsilon
}

void draw_swedish_left(std::uint8_t* texture) {
  for (int v = 0; v < size; ++v)
    for (int u = 0; u < size; ++u) {
      const bool bar = (v >= 100 && v <= 156) || (u >= 142 && u <= 198);
      texture[v * size + u] = bar ? 2 : 1;
    }
}

void draw_swedish_right(std::uint8_t* texture) {
  for (int v = 0; v < size; ++v)
    for (int u = 0; u < size; ++u) texture[v * size + u] = (v >= 100 && v <= 156) ? 2 : 1;
}

}  // namespace art
