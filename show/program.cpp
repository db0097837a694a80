// The program frame. One thread runs the whole show:
//
//   start-up      buffers, music library and module, the timeline's palettes and
//                 logo, the effects' tables, then mode 13h and the first palettes
//                 (a close request by then ends the show before mode 13h);
//   title         exactly 401 frames, no keyboard test (a close request ends
//                 it at the end of a frame);
//   between       palette A, music playback starts, show_frame = 0;
//   main show     until a keystroke or a close request: palette step, stars, flag,
//                 scroller, counters, retrace + present, clear, music update;
//   shut-down     music stopped, freed, closed; text mode; the farewell line.
//
// Every duration is a count of frames paced by wait_vertical_retrace(); the
// pictures and the music are not synchronised.
//
// Buffers and tables are allocated once and never released: they live as long
// as the show does, and the system takes them back when the program ends.
#include "show/program.h"

#include <mikmod.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/vga.h"
#include "effects/flag.h"
#include "effects/scroller.h"
#include "effects/starfield.h"
#include "display/platform.h"
#include "portable/files.h"
#include "show/timeline.h"

namespace show {
namespace {

void* allocate_start_up_block(std::size_t bytes, const char* what) {
  void* block = std::malloc(bytes);
  if (block == nullptr) std::fprintf(stderr, "trilldax: out of memory allocating the %s\n", what);
  return block;
}

}  // namespace

void run_main_show_frame(main_show& m) {
  main_palette_step(*m.tl, m.show_frame, m.flash_frame);
  effects::draw_starfield(m.back_buffer, m.star_x, m.star_y, m.star_z);
  effects::draw_flag(m.back_buffer, m.wave_phase, m.tl->left_texture, m.tl->right_texture);
  effects::draw_scroller(m.back_buffer, m.show_frame);
  m.flash_frame = next_frame_count(m.flash_frame);
  m.wave_phase = (m.wave_phase + 1) % 256;
  display::wait_vertical_retrace();
  display::present(m.back_buffer);
  m.show_frame = next_frame_count(m.show_frame);
  std::memset(m.back_buffer, 0, display::frame_bytes);
}

int run_show(const char* module_path) {
  // Start-up. The back buffer first, then the three star arrays.
  auto* back_buffer = static_cast<std::uint8_t*>(allocate_start_up_block(display::frame_bytes, "back buffer"));
  if (back_buffer == nullptr) return 1;
  constexpr std::size_t star_bytes = effects::star_count * sizeof(std::int32_t);
  auto* star_x = static_cast<std::int32_t*>(allocate_start_up_block(star_bytes, "stars"));
  auto* star_y = static_cast<std::int32_t*>(star_x ? allocate_start_up_block(star_bytes, "stars") : nullptr);
  auto* star_z = static_cast<std::int32_t*>(star_y ? allocate_start_up_block(star_bytes, "stars") : nullptr);
  if (star_z == nullptr) return 1;
  std::int32_t flash_frame = 0;
  std::int32_t title_frame = 0;
  std::int32_t wave_phase = 0;

  std::memset(back_buffer, 0, display::frame_bytes);

  // Music set-up: 44100 Hz, 16-bit stereo mixed in software without
  // interpolation, the output chosen automatically from the host's list (the
  // silent output last). The library installs its own module player as the
  // mixer's tick routine.
  md_mixfreq = 44100;
  md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC;
  md_device = 0;
  // The MOD reader once a process: the library appends a reader to its list
  // without looking whether it is already there, and the one reader of the
  // list registered again would point at itself, so that a file no reader
  // takes would be tested against it for ever. Every run of a process that
  // runs the show more than once (the tests) finds it registered.
  static bool reader_registered = false;
  if (!reader_registered) {
    MikMod_RegisterLoader(&load_mod);
    reader_registered = true;
  }
  platform::register_sound_outputs();
  if (MikMod_Init("") != 0) {
    std::printf("MikMod driver error: %s\n", MikMod_strerror(MikMod_errno));
    return 1;
  }

  // The module is read here, by the platform layer's wide calls on Windows
  // (a folder outside ASCII included), and handed to the library in memory;
  // a file that cannot be read gets the library's own text for it.
  std::vector<std::uint8_t> module_bytes;
  MODULE* module = nullptr;
  if (portable::read_file(module_path, module_bytes)) {
    std::printf("MikMod Error: %s\n", MikMod_strerror(MMERR_OPENING_FILE));
  } else {
    module = Player_LoadMem(reinterpret_cast<const char*>(module_bytes.data()), static_cast<int>(module_bytes.size()),
                            64, 0);
    if (module == nullptr) std::printf("MikMod Error: %s\n", MikMod_strerror(MikMod_errno));
  }
  module_bytes = {};  // the library keeps what it needs of them
  if (module == nullptr) {
    MikMod_Exit();
    return 1;
  }
  // One mixer voice per tracker channel. The player itself is set to the
  // song's start by Player_Start.
  MikMod_SetNumVoices(module->numchn, -1);

  timeline tl;
  if (!prepare_timeline(tl)) {
    std::fprintf(stderr, "trilldax: out of memory preparing the palettes and the logo\n");
    Player_Free(module);
    MikMod_Exit();
    return 1;
  }

  effects::build_flag();
  effects::place_stars(star_x, star_y, star_z);

  // A close request during the start-up (a signal while the music's output
  // was being chosen) ends the show before its picture is shown.
  bool closed = platform::close_requested();
  if (!closed && !display::set_video_mode(display::graphics_mode)) {
    // No picture (the host said why): the music is shut down as at the end.
    Player_Free(module);
    MikMod_Exit();
    return 1;
  }
  if (!closed) open_timeline(tl);

  // Title: always the full 401 frames. A key pressed now waits for the main
  // loop's test; a close request (the window's button, a signal) ends the show
  // at the end of the frame in which it came.
  while (title_frame < title_frames && !closed) {
    title_palette_step(tl, title_frame);
    effects::draw_title_caption(back_buffer);
    draw_logo(back_buffer, tl);
    display::wait_vertical_retrace();
    display::present(back_buffer);
    title_frame += 1;
    std::memset(back_buffer, 0, display::frame_bytes);
    closed = platform::close_requested();
  }

  if (!closed) {
    open_main_show(tl);
    Player_Start(module);
    main_show frame{back_buffer, star_x, star_y, star_z, &tl, 0, flash_frame, wave_phase};

    // Main show: a waiting keystroke or a close request ends it at the start
    // of a frame.
    while (!platform::key_waiting() && !platform::close_requested()) {
      run_main_show_frame(frame);
      MikMod_Update();
    }
  }

  // Shut-down. The keystroke is left where it is.
  Player_Stop();
  Player_Free(module);
  MikMod_Exit();
  display::set_video_mode(display::text_mode);
  std::printf("Trilldax, trilldax, trilldax! Oi, oi, oi!\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace show
