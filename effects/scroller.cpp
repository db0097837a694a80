#include "effects/scroller.h"

namespace effects {

void draw_title_caption(std::uint8_t*) {}
void draw_scroller(std::uint8_t*, std::int32_t) {}

}  // namespace effects
