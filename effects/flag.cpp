#include "effects/flag.h"

namespace effects {

std::int32_t sine_table[256];
std::int32_t grid_x[grid_rows * grid_columns];
std::int32_t grid_z[grid_rows * grid_columns];
std::int32_t grid_sx[grid_rows * grid_columns];
std::int32_t grid_sy[grid_rows * grid_columns];

void build_flag() {}
void draw_flag(std::uint8_t*, std::int32_t, const std::uint8_t*, const std::uint8_t*) {}

}  // namespace effects
