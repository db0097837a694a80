// One main-show frame as the program frame runs it, without the music: the
// palette step, the stars, the flag, the scroller, the counters, the retrace
// wait and the present into the emulated frame buffer, then the clear. Shared
// by the frame benchmark and the instruction-count driver.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "display/vga.h"
#include "effects/flag.h"
#include "effects/scroller.h"
#include "effects/starfield.h"
#include "show/timeline.h"

namespace frame_bench {

struct show_state {
  show::timeline tl;
  std::array<std::uint8_t, display::frame_bytes> back_buffer{};
  std::array<std::int32_t, effects::star_count> star_x{}, star_y{}, star_z{};
  std::int32_t show_frame = 0;
  std::int32_t flash_frame = 0;
  std::int32_t wave_phase = 0;
};

// Start-up and the opening of the main show, skipping the title phase (which
// changes nothing the main show reads). Call once per process: the stars'
// generator is never reset. False when the timeline's palettes cannot be made.
inline bool start_show(show_state& s) {
  if (!show::prepare_timeline(s.tl)) return false;
  effects::build_flag();
  effects::place_stars(s.star_x.data(), s.star_y.data(), s.star_z.data());
  display::set_video_mode(0x13);
  show::open_timeline(s.tl);
  show::open_main_show(s.tl);
  return true;
}

inline void run_frame(show_state& s) {
  show::main_palette_step(s.tl, s.show_frame, s.flash_frame);
  effects::draw_starfield(s.back_buffer.data(), s.star_x.data(), s.star_y.data(), s.star_z.data());
  effects::draw_flag(s.back_buffer.data(), s.wave_phase, s.tl.left_texture, s.tl.right_texture);
  effects::draw_scroller(s.back_buffer.data(), s.show_frame);
  s.flash_frame = show::next_frame_count(s.flash_frame);
  s.wave_phase = (s.wave_phase + 1) % 256;
  display::wait_vertical_retrace();
  display::present(s.back_buffer.data());
  s.show_frame = show::next_frame_count(s.show_frame);
  std::memset(s.back_buffer.data(), 0, s.back_buffer.size());
}

// FNV-1a (64 bits) of the presented frame and the DAC: a faster version that
// changes a pixel shows here at once.
inline std::uint64_t presented_hash() {
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto mix = [&h](const std::uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3u;
  };
  mix(display::frame_buffer(), display::frame_bytes);
  mix(display::dac(), 768);
  return h;
}

}  // namespace frame_bench
