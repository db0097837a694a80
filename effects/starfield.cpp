// The starfield: 500 points on fixed lines of sight through the screen's
// centre, flying toward the viewer.
//
//   place_stars(x, y, z)   the start positions, drawn star by star from the
//                          starfield's own generator: x in -625..624, y in
//                          -390..390, z in 0..999. The generator starts at 1
//                          and is never seeded, so every run shows the same
//                          stars.
//   draw_starfield(buf, x, y, z)
//                          one frame: each star with z > 0 is projected
//                          (x * 256 / z + 160, y * 256 / z + 100, divisions
//                          truncating toward zero) and, when it lands inside
//                          the 320 x 200 frame, plotted with palette index
//                          31 - z / 66 (16 far .. 31 near) and moved 5 nearer.
//                          A star that lands outside, or whose depth is used
//                          up, goes back to depth 1000 without being drawn.
//
// The colour comes from the depth before the step. At depth 1000 every star
// of the start range projects inside the frame, so a star put back is drawn
// again from the next frame on. Later stars cover earlier ones.
//
// Caveat: the generator's state is module state; place_stars draws on from
// wherever the previous call left it (the show calls it once).
#include "effects/starfield.h"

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
    if (sx < 0 || sx >= 320 || sy < 0 || sy >= 200) {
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
