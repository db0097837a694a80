// The waving flag (the manual is in flag.h).
#include "effects/flag.h"

#include <cmath>
#include <cstddef>

#include "assets/assets.h"
#include "draw/triangle.h"

namespace effects {

std::int32_t sine_table[256];
std::int32_t grid_x[grid_rows * grid_columns];
std::int32_t grid_z[grid_rows * grid_columns];
std::int32_t grid_sx[grid_rows * grid_columns];
std::int32_t grid_sy[grid_rows * grid_columns];

namespace {

constexpr int cell_rows = grid_rows - 1;        // 9
constexpr int cell_columns = grid_columns - 1;  // 16
constexpr int first_right_column = cell_columns / 2;
constexpr std::int32_t wave_step = 17;  // table steps from one grid line to the next
constexpr std::int32_t flag_height = 150;

constexpr int at(int row, int column) { return row * grid_columns + column; }

// Reads a texture through once, a byte per 64-byte line, in address order.
// The triangles fetch their texels in an order no prefetcher can follow, and
// the flag, far smaller than its textures, touches nearly every line of them.
// Where the caches have been taken by other work since the last frame (a busy
// desktop, a virtual machine's neighbours), each of those fetches would wait
// for memory on its own; read in order, the lines stream in together. Where
// the textures are still cached the reading is nearly free, so it is done
// every frame (docs/performance.md has what it saves).
volatile std::uint8_t streamed;  // the reads' sum, kept so that they are made

void stream_in(const std::uint8_t* texture) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < assets::texture_bytes; i += 64) sum = static_cast<std::uint8_t>(sum + texture[i]);
  streamed = sum;
}

}  // namespace

void build_flag() {
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin(i * 0.00390625 * 3.14159 * 2.0) * 12.0 + 6.0;
    sine_table[i] = static_cast<std::int32_t>(s);  // truncates toward zero
  }
  for (int c = 0; c < grid_columns; ++c) {
    for (int r = 0; r < grid_rows; ++r) {
      grid_x[at(r, c)] = -320 + 40 * c;
      grid_z[at(r, c)] = 1000 - 40 * r;
    }
  }
}

void project_flag(std::int32_t wave_phase) {
  for (std::int32_t c = 0; c < grid_columns; ++c) {
    // phase + 17c and phase + 17r stay below 512: the mask is the reduction.
    const std::int32_t across = sine_table[(wave_phase + wave_step * c) & 255];
    for (std::int32_t r = 0; r < grid_rows; ++r) {
      const int i = at(r, c);
      const std::int32_t y = flag_height + across + sine_table[(wave_phase + wave_step * r) & 255];
      grid_sx[i] = grid_x[i] * 256 / grid_z[i] + 160;
      grid_sy[i] = y * 256 / grid_z[i] + 100;
    }
  }
}

// The unsigned results are at most 2^32 - 1; the conversion to the vertex's
// signed field is modular, and for the stored 256 x 256 textures they are
// small (U up to 30720, V up to 16320).
std::int32_t texture_u(std::int32_t column, std::uint32_t width) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(column) * (width - 1) / 17 * 128);
}

std::int32_t texture_v(std::int32_t row, std::uint32_t height) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(row) * (height - 1) / 9 * 64);
}

void draw_flag(std::uint8_t* back_buffer, std::int32_t wave_phase,
               const std::uint8_t* left_texture, const std::uint8_t* right_texture) {
  project_flag(wave_phase);
  stream_in(left_texture);
  if (right_texture != left_texture) stream_in(right_texture);

  // Each grid vertex as the rasteriser takes it, once per frame; a triangle
  // is then three copies. The texture coordinates depend on the grid line
  // alone, from the header's size as it stands.
  const std::uint32_t width = assets::texture_width();
  const std::uint32_t height = assets::texture_height();
  std::int32_t u_of[grid_columns];
  for (int c = 0; c < grid_columns; ++c) u_of[c] = texture_u(c, width);
  draw::tex_vertex vertex[grid_rows * grid_columns];
  for (int r = 0; r < grid_rows; ++r) {
    const std::int32_t v = texture_v(r, height);
    for (int c = 0; c < grid_columns; ++c)
      vertex[at(r, c)] = {grid_sx[at(r, c)], grid_sy[at(r, c)], u_of[c], v};
  }

  draw::tex_vertex triangle[3];
  for (int r = 0; r < cell_rows; ++r) {
    for (int c = 0; c < cell_columns; ++c) {
      const std::uint8_t* texture = c < first_right_column ? left_texture : right_texture;
      const draw::tex_vertex* corner = &vertex[at(r, c)];
      triangle[0] = corner[0];                 // (r, c)
      triangle[1] = corner[1];                 // (r, c + 1)
      triangle[2] = corner[grid_columns];      // (r + 1, c)
      draw::draw_textured_triangle(back_buffer, triangle, texture);
      triangle[0] = corner[1];                 // (r, c + 1)
      triangle[1] = corner[grid_columns];      // (r + 1, c)
      triangle[2] = corner[grid_columns + 1];  // (r + 1, c + 1)
      draw::draw_textured_triangle(back_buffer, triangle, texture);
    }
  }
}

}  // namespace effects
