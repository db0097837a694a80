// The Gravelknights logo: a heater shield bearing a knight's great helm, over
// two crossed swords, 113 x 100 pixels on index 0.
//
// Seven colours from dark red (1) to yellow (7) allow no anti-aliasing, so
// the ramp goes into relief instead: each part is a polygon whose rim is
// shaded by the slope of its outline against a light from the upper left
// (bright where the rim faces the light, dark where it faces away), with a
// one-pixel outline in the darkest red to keep overlapping parts apart.
// Parts are painted back to front.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/art_common.h"
#include "assets/assets.h"

namespace art {

namespace {

constexpr int width = static_cast<int>(assets::logo_width);
constexpr int height = static_cast<int>(assets::logo_height);

struct relief {
  int base;        // colour of the flat face
  double bevel;    // width of the shaded rim
  double strength; // colours gained or lost at a rim facing straight to or away from the light
  bool outline;    // a one-pixel dark edge
};

std::uint8_t shade(double level) {
  // The ramp has seven colours; a brighter or darker rim stops at its ends.
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(level)), 1, 7));
}

// The rim's slope: the outline's outward direction against the light.
double facing(const polygon& poly, point p) {
  const double h = 0.5;
  const double gx = signed_distance(poly, {p.x + h, p.y}) - signed_distance(poly, {p.x - h, p.y});
  const double gy = signed_distance(poly, {p.x, p.y + h}) - signed_distance(poly, {p.x, p.y - h});
  const double len = std::hypot(gx, gy);
  if (len == 0.0) return 0.0;
  return (-gx - gy) / (len * std::numbers::sqrt2);
}

void paint(std::uint8_t* pixels, const polygon& poly, const relief& r) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const point p{x + 0.5, y + 0.5};
      const double d = signed_distance(poly, p);
      if (d >= 0.0) continue;
      std::uint8_t c;
      if (r.outline && d > -1.0)
        c = 1;
      else if (-d < r.bevel)
        c = shade(r.base + r.strength * facing(poly, p));
      else
        c = static_cast<std::uint8_t>(r.base);
      pixels[y * width + x] = c;
    }
}

// A groove just inside an outline: lit on the side away from the light, the
// way a sunken edge catches it.
void engrave(std::uint8_t* pixels, const polygon& poly, double from, double to, int base) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const point p{x + 0.5, y + 0.5};
      const double d = -signed_distance(poly, p);
      if (d < from || d >= to) continue;
      pixels[y * width + x] = shade(base - 2.5 * facing(poly, p));
    }
}

// A rectangle along the segment a -> b, `half` wide on each side.
polygon band(point a, point b, double half) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  const double nx = -dy / len * half;
  const double ny = dx / len * half;
  return {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
}

// A disc that looks round on the 4:3 screen, where a pixel is 1.2 times as
// tall as it is wide.
polygon disc(point c, double r) {
  polygon poly;
  for (int k = 0; k < 32; ++k) {
    const double a = 2 * std::numbers::pi * k / 32;
    poly.push_back({c.x + r * std::cos(a), c.y + r / 1.2 * std::sin(a)});
  }
  return poly;
}

point along(point a, point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

void sword(std::uint8_t* pixels, point pommel, point tip) {
  const point guard = along(pommel, tip, 0.2);
  const point taper = along(pommel, tip, 0.88);
  const double dx = tip.x - pommel.x;
  const double dy = tip.y - pommel.y;
  const double len = std::hypot(dx, dy);
  // The normal toward the upper side of the blade, the side the light is on.
  double nx = -dy / len;
  double ny = dx / len;
  if (nx + ny > 0) {
    nx = -nx;
    ny = -ny;
  }
  const double half = 4.0;
  const polygon blade = {{guard.x + nx * half, guard.y + ny * half},
                         {taper.x + nx * half, taper.y + ny * half},
                         tip,
                         {taper.x - nx * half, taper.y - ny * half},
                         {guard.x - nx * half, guard.y - ny * half}};
  // The blade: two flats meeting in a bright ridge, the upper flat lit.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const point p{x + 0.5, y + 0.5};
      const double d = signed_distance(blade, p);
      if (d >= 0.0) continue;
      const double across = (p.x - guard.x) * nx + (p.y - guard.y) * ny;  // > 0 on the lit side
      std::uint8_t c = across > 0.8 ? 6 : across < -0.8 ? 4 : 7;
      if (d > -1.0) c = 1;
      pixels[y * width + x] = c;
    }
  paint(pixels, band(pommel, guard, 2.5), {3, 2.5, 1.5, true});
  const point g0{guard.x + nx * 12, guard.y + ny * 12};
  const point g1{guard.x - nx * 12, guard.y - ny * 12};
  paint(pixels, band(g0, g1, 3.0), {5, 3.0, 2.0, true});
  paint(pixels, disc(pommel, 5.0), {5, 5.0, 2.0, true});
}

// The heater shield: a gently arched top, straight sides, and two curves
// meeting in the point at the bottom.
polygon shield(double left, double right, double top, double shoulder, double bottom) {
  polygon poly;
  const double mid = (left + right) / 2;
  const int steps = 24;
  for (int k = 0; k <= steps; ++k) {  // the top, left to right, arched up by 3
    const double t = static_cast<double>(k) / steps;
    const double x = left + (right - left) * t;
    poly.push_back({x, top - 3.0 * std::sin(std::numbers::pi * t)});
  }
  const double control = shoulder + (bottom - shoulder) * 0.7;
  for (int k = 0; k <= steps; ++k) {  // right side down to the point
    const double t = static_cast<double>(k) / steps;
    const double u = 1 - t;
    poly.push_back({u * u * right + 2 * u * t * right + t * t * mid, u * u * shoulder + 2 * u * t * control + t * t * bottom});
  }
  for (int k = 1; k < steps; ++k) {  // left side back up
    const double t = 1 - static_cast<double>(k) / steps;
    const double u = 1 - t;
    poly.push_back({u * u * left + 2 * u * t * left + t * t * mid, u * u * shoulder + 2 * u * t * control + t * t * bottom});
  }
  return poly;
}

// A sugarloaf great helm seen from the front: a crown rising to a point,
// straight cheeks, and a lower rim that narrows to the chin.
polygon helm(double cx, double top, double half, double brow, double bottom) {
  polygon poly;
  const int steps = 16;
  for (int k = 0; k <= steps; ++k) {  // the crown, left to right: two arcs meeting at the top
    const double t = static_cast<double>(k) / steps;
    const double side = t < 0.5 ? -1.0 : 1.0;
    const double s = t < 0.5 ? 1 - 2 * t : 2 * t - 1;  // 1 at the brow, 0 at the top
    const double x = cx + side * half * std::sin(std::numbers::pi / 2 * s);
    const double y = top + (brow - top) * (1 - std::cos(std::numbers::pi / 2 * s)) * 0.55 +
                     (brow - top) * 0.45 * s * s;
    poly.push_back({x, y});
  }
  poly.push_back({cx + half, bottom - 8.0});
  poly.push_back({cx + half - 3.0, bottom});
  poly.push_back({cx - half + 3.0, bottom});
  poly.push_back({cx - half, bottom - 8.0});
  return poly;
}

}  // namespace

void draw_logo(std::uint8_t* pixels) {
  for (int i = 0; i < width * height; ++i) pixels[i] = 0;

  sword(pixels, {13.0, 90.0}, {104.0, 5.0});
  sword(pixels, {100.0, 90.0}, {9.0, 5.0});

  const polygon outer = shield(27.5, 85.5, 19.0, 50.0, 96.0);
  paint(pixels, outer, {6, 3.5, 1.6, true});
  const polygon field = shield(32.5, 80.5, 24.0, 52.0, 89.0);
  for (int y = 0; y < height; ++y)  // the field darkens toward the point
    for (int x = 0; x < width; ++x)
      if (inside(field, {x + 0.5, y + 0.5})) pixels[y * width + x] = y < 50 ? 3 : 2;
  engrave(pixels, field, 0.0, 1.5, 4);

  const double cx = 56.5;
  const double half = 15.0;
  const polygon h = helm(cx, 27.0, half, 44.0, 74.0);
  // The helm is round: lit from the left, falling off to the right, with a
  // bevelled outline.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const point p{x + 0.5, y + 0.5};
      const double d = signed_distance(h, p);
      if (d >= 0.0) continue;
      const double s = (p.x - cx) / half;  // -1 at the left cheek, 1 at the right
      double level = 5.6 - 1.6 * s - 1.2 * s * s;
      if (-d < 2.0) level += 1.6 * facing(h, p);
      pixels[y * width + x] = d > -1.0 ? 1 : shade(level);
    }
  // The reinforcing cross riveted over the face: a band down the middle and
  // one across the brow, each a ridge lit on its upper left face.
  for (int y = 29; y < 73; ++y) {
    if (!inside(h, {cx, y + 0.5})) continue;
    pixels[y * width + 55] = 7;
    pixels[y * width + 56] = 7;
    pixels[y * width + 57] = 4;
    pixels[y * width + 58] = 3;
  }
  for (int x = 43; x < 71; ++x) {
    if (x >= 55 && x <= 58) continue;
    pixels[43 * width + x] = 7;
    pixels[44 * width + x] = 4;
    pixels[45 * width + x] = 3;
  }
  // The sights: two slits under the brow band, either side of the middle.
  paint(pixels, band({cx - 12.5, 48.0}, {cx - 3.0, 48.0}, 1.5), {1, 0.0, 0.0, false});
  paint(pixels, band({cx + 3.0, 48.0}, {cx + 12.5, 48.0}, 1.5), {1, 0.0, 0.0, false});
  // Breathing holes in the lower cheeks.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3 - row % 2; ++col)
      for (const double side : {-1.0, 1.0}) {
        const int x = static_cast<int>(cx + side * (5.0 + 3.0 * col + 1.5 * (row % 2)));
        const int y = 56 + 3 * row;
        pixels[y * width + x] = 1;
      }
}

}  // namespace art
