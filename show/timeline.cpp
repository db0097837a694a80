#include "show/timeline.h"

namespace show {

bool prepare_timeline(timeline&) { return true; }
void open_timeline(timeline&) {}
void title_palette_step(const timeline&, std::int32_t) {}
void draw_logo(std::uint8_t*, const timeline&) {}
void open_main_show(const timeline&) {}
void main_palette_step(timeline&, std::int32_t, std::int32_t&) {}
std::int32_t next_frame_count(std::int32_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

}  // namespace show
