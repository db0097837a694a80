// Point-in-polygon, distance to a polygon's outline and the star outlines
// used by the flags and the logo.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/art_common.h"

namespace art {

// Counts the edges crossed by a ray from p toward larger x; an odd count means inside. An empty
// polygon gives false.
bool inside(const polygon& poly, point p) {
  bool in = false;
  const std::size_t n = poly.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const point a = poly[i];
    const point b = poly[j];
    // A horizontal edge fails the first test, so the division never meets b.y equal to a.y.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double signed_distance(const polygon& poly, point p) {
  double best = 1e30;
  const std::size_t n = poly.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const point a = poly[j];
    const point b = poly[i];
    const double ex = b.x - a.x;
    const double ey = b.y - a.y;
    const double len2 = ex * ex + ey * ey;
    // A repeated vertex makes a zero-length edge, measured as the point a.
    double t = len2 > 0 ? ((p.x - a.x) * ex + (p.y - a.y) * ey) / len2 : 0.0;
    // Past either end of the edge, the nearest point is that end.
    t = std::clamp(t, 0.0, 1.0);
    const double dx = p.x - (a.x + t * ex);
    const double dy = p.y - (a.y + t * ey);
    best = std::min(best, dx * dx + dy * dy);
  }
  const double d = std::sqrt(best);
  return inside(poly, p) ? -d : d;
}

polygon star(point centre, int points, double outer, double inner, double y_scale) {
  polygon poly;
  for (int k = 0; k < 2 * points; ++k) {
    // Five points give ten vertices 36 degrees apart, from -90 degrees, which is up since rows
    // grow downward.
    const double angle = -std::numbers::pi / 2 + k * std::numbers::pi / points;
    const double r = k % 2 == 0 ? outer : inner;
    poly.push_back({centre.x + r * std::cos(angle), centre.y + r * y_scale * std::sin(angle)});
  }
  return poly;
}

}  // namespace art
