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
#pragma once

#include <cstdint>

namespace effects {

inline constexpr int star_count = 500;

void place_stars(std::int32_t* star_x, std::int32_t* star_y, std::int32_t* star_z);
void draw_starfield(std::uint8_t* back_buffer, const std::int32_t* star_x,
                    const std::int32_t* star_y, std::int32_t* star_z);

}  // namespace effects
