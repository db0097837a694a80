// The starfield: 500 stars on fixed lines of sight, flying out of the centre.
#pragma once

#include <cstdint>

namespace effects {

inline constexpr int star_count = 500;

// Start positions from the show's own pseudo-random generator (state 1, never
// seeded), drawn star by star: x, y, z.
void place_stars(std::int32_t* star_x, std::int32_t* star_y, std::int32_t* star_z);
// One frame: project, plot and advance every star.
void draw_starfield(std::uint8_t* back_buffer, const std::int32_t* star_x,
                    const std::int32_t* star_y, std::int32_t* star_z);

}  // namespace effects
