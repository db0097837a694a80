// The starfield (the manual is in starfield.h).
#include "effects/starfield.h"

#include "display/vga.h"
#include "draw/primitives.h"

namespace effects {
namespace {

constexpr std::int32_t far_depth = 1000;
constexpr std::int32_t depth_step = 5;

// The reference linear congruential generator, in unsigned arithmetic so the
// product wraps modulo 2^32 as it must. Not the C library's rand(), whose
// sequence differs between libraries.
std::uint32_t generator_state = 1;

std::int32_t next_random() {
  generator_state = generator_state * 1103515245u + 12345u;
  return static_cast<std::int32_t>((generator_state >> 16) & 32767u);
}

}  // namespace

void place_stars(std::int32_t* star_x, std::int32_t* star_y, std::int32_t* star_z) {
  for (int i = 0; i < star_count; ++i) {
    // Three separate statements: the draws must come in the order x, y, z.
    star_x[i] = next_random() % 1250 - 625;
    star_y[i] = next_random() % 781 - 390;
    star_z[i] = next_random() % 1000;
  }
}

void draw_starfield(std::uint8_t* back_buffer, const std::int32_t* star_x,
                    const std::int32_t* star_y, std::int32_t* star_z) {
  for (int i = 0; i < star_count; ++i) {
    const std::int32_t z = star_z[i];
    // A used-up depth is never divided by: the star starts again far away.
    if (z <= 0) {
      star_z[i] = far_depth;
      continue;
    }
    const std::int32_t sx = star_x[i] * 256 / z + 160;
    const std::int32_t sy = star_y[i] * 256 / z + 100;
    if (sx < 0 || sx >= display::screen_width || sy < 0 || sy >= display::screen_height) {
      star_z[i] = far_depth;
      continue;
    }
    // z > 0 here, so its quotient is taken unsigned: the same value, without
    // the sign correction a signed division by a constant needs.
    draw::put_pixel(back_buffer, static_cast<std::uint16_t>(sx), static_cast<std::uint16_t>(sy),
                    static_cast<std::uint8_t>(31 - static_cast<std::uint32_t>(z) / 66));
    star_z[i] = z - depth_step;
  }
}

}  // namespace effects
