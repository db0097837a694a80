#include "effects/starfield.h"

namespace effects {

void place_stars(std::int32_t*, std::int32_t*, std::int32_t*) {}
void draw_starfield(std::uint8_t*, const std::int32_t*, const std::int32_t*, std::int32_t*) {}

}  // namespace effects
