// The drawing loads the show puts on the primitives each frame: the 288
// triangles of one frame of the waving flag, placed by the flag's own
// projection, and the scroller's text with its font sheet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "assets/assets.h"
#include "display/vga.h"
#include "draw/triangle.h"
#include "effects/flag.h"

namespace draw_bench {

constexpr int flag_triangles = 2 * (effects::grid_rows - 1) * (effects::grid_columns - 1);

struct flag_frame {
  std::vector<draw::tex_vertex> vertices;  // flag_triangles x 3, in drawing order
  std::vector<bool> left;                  // per triangle: from the left texture
};

// The flag's vertex grid as effects::project_flag places it for one wave
// phase, with the texture coordinates of 256 x 256 textures, and its cells
// split into triangles as the flag draws them: row by row from the far edge,
// left to right.
inline flag_frame build_flag_frame(std::int32_t phase) {
  effects::build_flag();
  effects::project_flag(phase);
  const auto vertex = [](int r, int c) {
    const int i = r * effects::grid_columns + c;
    return draw::tex_vertex{effects::grid_sx[i], effects::grid_sy[i], effects::texture_u(c, 256),
                            effects::texture_v(r, 256)};
  };
  flag_frame f;
  for (int r = 0; r < effects::grid_rows - 1; ++r)
    for (int c = 0; c < effects::grid_columns - 1; ++c) {
      for (const auto& p : {vertex(r, c), vertex(r, c + 1), vertex(r + 1, c)}) f.vertices.push_back(p);
      for (const auto& p : {vertex(r, c + 1), vertex(r + 1, c), vertex(r + 1, c + 1)}) f.vertices.push_back(p);
      f.left.push_back(c < (effects::grid_columns - 1) / 2);
      f.left.push_back(c < (effects::grid_columns - 1) / 2);
    }
  return f;
}

// An asymmetric texture: every texel differs from its neighbours in both
// directions, and none is 0, so a covered pixel is never background.
inline std::vector<std::uint8_t> make_texture(int salt) {
  std::vector<std::uint8_t> t(256 * 256);
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) t[r * 256 + c] = static_cast<std::uint8_t>(1 + (c * 3 + r * 7 + salt) % 255);
  return t;
}

inline void draw_flag_frame(std::uint8_t* dst, const flag_frame& f, const std::uint8_t* left,
                            const std::uint8_t* right) {
  for (int i = 0; i < flag_triangles; ++i)
    draw::draw_textured_triangle(dst, &f.vertices[3 * i], f.left[i] ? left : right);
}

// Pixels written by a flag frame, overlaps counted as often as they are
// drawn: each triangle alone into a scratch buffer, counted over its rows.
inline std::int64_t flag_frame_pixels(const flag_frame& f) {
  static const std::vector<std::uint8_t> ink(256 * 256, 1);
  std::vector<std::uint8_t> scratch(display::frame_bytes, 0);
  std::int64_t total = 0;
  for (int i = 0; i < flag_triangles; ++i) {
    const draw::tex_vertex* t = &f.vertices[3 * i];
    const std::int32_t top = std::min({t[0].y, t[1].y, t[2].y});
    const std::int32_t bottom = std::max({t[0].y, t[1].y, t[2].y});
    draw::draw_textured_triangle(scratch.data(), t, ink.data());
    for (std::int32_t o = top * display::screen_width; o < bottom * display::screen_width; ++o) {
      total += scratch[o];
      scratch[o] = 0;
    }
  }
  return total;
}

}  // namespace draw_bench
