// The waving flag: a cloth of 9 x 16 cells lying below the eye, in
// perspective, with two waves running over it.
//
//   build_flag()          once at start-up: sine_table, S[i] =
//                         trunc(sin(i * 0.00390625 * 3.14159 * 2.0) * 12.0 + 6.0)
//                         (-5 .. 17; the constant is 3.14159, not pi), and the
//                         grid's world x (-320 + 40c) and depth (1000 - 40r).
//   project_flag(phase)   grid_sx = x * 256 / z + 160 and grid_sy = y * 256 / z
//                         + 100 with y = 150 + S[(phase + 17c) mod 256] +
//                         S[(phase + 17r) mod 256], divisions truncating
//                         toward zero. Row 0 is the far edge, row 9 the near.
//   draw_flag(buf, phase, left, right)
//                         projects, then draws the 288 triangles: cell rows far
//                         to near, each row left to right, per cell (r, c) the
//                         triangles (r,c) (r,c+1) (r+1,c) and (r,c+1) (r+1,c)
//                         (r+1,c+1). Cell columns 0..7 take the left texture,
//                         8..15 the right; a later cell covers an earlier one
//                         where a wave folds them.
//
// Texture coordinates (unsigned, truncating), W and H from the flag texture
// set's header, read every frame:
//   U(c) = ((c * (W - 1)) / 17) * 128     V(r) = ((r * (H - 1)) / 9) * 64
// With W = H = 256 the texel column is 30c, 0..480: the right texture is
// reached through the rasteriser's wrap and appears shifted by 16 columns.
//
// For every phase all vertices lie within x 32..288 and y 135..173, so the
// triangles need no clipping. The grids are module state, rewritten per frame.
#pragma once

#include <cstdint>

namespace effects {

inline constexpr int grid_rows = 10;
inline constexpr int grid_columns = 17;

extern std::int32_t sine_table[256];
extern std::int32_t grid_x[grid_rows * grid_columns];
extern std::int32_t grid_z[grid_rows * grid_columns];
extern std::int32_t grid_sx[grid_rows * grid_columns];
extern std::int32_t grid_sy[grid_rows * grid_columns];

void build_flag();
void draw_flag(std::uint8_t* back_buffer, std::int32_t wave_phase,
               const std::uint8_t* left_texture, const std::uint8_t* right_texture);

void project_flag(std::int32_t wave_phase);
// The texture coordinates (1/64 texel) of vertex column c and vertex row r for
// textures of the given width and height.
std::int32_t texture_u(std::int32_t column, std::uint32_t width);
std::int32_t texture_v(std::int32_t row, std::uint32_t height);

}  // namespace effects
