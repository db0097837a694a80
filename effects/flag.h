// The waving flag: a 10 x 17 vertex grid in perspective, 288 textured triangles.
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

// The sine table and the grid's constant world positions, once at start-up.
void build_flag();
// One frame: project the grid for wave_phase and draw its triangles, the left
// eight cell columns from left_texture and the right eight from right_texture.
void draw_flag(std::uint8_t* back_buffer, std::int32_t wave_phase,
               const std::uint8_t* left_texture, const std::uint8_t* right_texture);

// The first half of draw_flag: grid_sx and grid_sy for wave_phase (0..255).
void project_flag(std::int32_t wave_phase);
// The texture coordinates (1/64 texel) of vertex column c and vertex row r for
// textures of the given width and height.
std::int32_t texture_u(std::int32_t column, std::uint32_t width);
std::int32_t texture_v(std::int32_t row, std::uint32_t height);

}  // namespace effects
