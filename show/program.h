// The program frame: start-up, the 401-frame title, the main show until a key
// is waiting, shut-down. Runs on whichever host the executable links.
#pragma once

#include <cstdint>

#include "show/timeline.h"

namespace show {

// The title phase always runs exactly this many frames.
inline constexpr int title_frames = 401;

// What one frame of the main show reads and changes.
struct main_show {
  std::uint8_t* back_buffer;
  const std::int32_t* star_x;
  const std::int32_t* star_y;
  std::int32_t* star_z;
  timeline* tl;
  std::int32_t show_frame;
  std::int32_t flash_frame;
  std::int32_t wave_phase;
};

// One main-show frame between its keystroke test and its music update: the
// palette step, the stars, the flag, the scroller, the flash and wave
// counters, the retrace wait and the present, show_frame, the clear. The
// frame benchmarks run exactly this.
void run_main_show_frame(main_show& m);

// The show's music, read by this name from the current folder unless the
// executable names another place.
inline constexpr const char* module_file = "zozoro.mod";

// Runs the whole show once and returns the exit status: 0 after a normal end,
// 1 when the music cannot be started, a start-up allocation fails or the host
// cannot show the picture.
// module_path is the file the music is loaded from.
int run_show(const char* module_path = module_file);

}  // namespace show
