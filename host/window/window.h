// Start-up and shut-down of the window host, around the show (apps/trilldax.cpp):
//
//   start(o)  before anything else: SDL's video on a real display, the
//             handlers for SIGINT and SIGTERM. false: it printed one line on
//             stderr saying what failed, and the program should end non-zero.
//   stop()    after the show: SDL shut down, the present log written.
//
// Environment: TRILLDAX_PICTURE=host|gpu|auto chooses how the picture is
// drawn (picture.h); TRILLDAX_PRESENT_LOG=FILE records every present's
// timing for the benchmarks and tests (present_log.h).
#pragma once

namespace window_host {

// How the window first appears. Nothing here changes what the show draws or plays.
struct window_options {
  bool fullscreen = false;  // start fullscreen (Alt+Return and F11 switch)
  int width = 960;          // the window's first size, in screen pixels
  int height = 720;
};

// The smallest window asked for on the command line: the 4:3 picture at one
// screen pixel a pixel across.
inline constexpr int min_width = 320;
inline constexpr int min_height = 240;
// The largest: X11 and SDL take up to 32767, no screen is near this.
inline constexpr int max_size = 16384;

bool start(const window_options& options = {});
void stop();

}  // namespace window_host
