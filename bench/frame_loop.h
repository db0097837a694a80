// One main-show frame as the program frame runs it (show::run_main_show_frame),
// without the music: the palette step, the stars, the flag, the scroller, the
// counters, the retrace wait and the present into the emulated frame buffer,
// then the clear. Shared by the frame benchmark and the instruction-count
// driver.
#pragma once

#include <array>
#include <cstdint>

#include "display/vga.h"
#include "effects/flag.h"
#include "effects/starfield.h"
#include "show/program.h"
#include "show/timeline.h"
#include "support/fnv1a.h"

namespace frame_bench {

// Holds pointers into itself: not to be copied.
struct show_state {
  show_state() = default;
  show_state(const show_state&) = delete;
  show_state& operator=(const show_state&) = delete;
  show::timeline tl;
  std::array<std::uint8_t, display::frame_bytes> back_buffer{};
  std::array<std::int32_t, effects::star_count> star_x{}, star_y{}, star_z{};
  show::main_show frame{back_buffer.data(), star_x.data(), star_y.data(), star_z.data(), &tl, 0, 0, 0};
};

// Start-up and the opening of the main show, skipping the title phase (which
// changes nothing the main show reads). Call once per process: the stars'
// generator is never reset. False when the timeline's palettes cannot be made.
inline bool start_show(show_state& s) {
  if (!show::prepare_timeline(s.tl)) return false;
  effects::build_flag();
  effects::place_stars(s.star_x.data(), s.star_y.data(), s.star_z.data());
  display::set_video_mode(display::graphics_mode);
  show::open_timeline(s.tl);
  show::open_main_show(s.tl);
  return true;
}

// The program frame's own main-show frame.
inline void run_frame(show_state& s) { show::run_main_show_frame(s.frame); }

// FNV-1a of the presented frame and the DAC: a faster version that changes a
// pixel shows here at once.
inline std::uint64_t presented_hash() {
  const std::uint64_t frame = fnv1a::hash({display::frame_buffer(), display::frame_bytes});
  return fnv1a::hash({display::dac(), display::dac_bytes}, frame);
}

}  // namespace frame_bench
