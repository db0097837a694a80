// Start-up and shut-down of the window host, around the show (show/main.cpp):
//
//   start(o)  before anything else: SDL's video on a real display, the
//             handlers for SIGINT and SIGTERM. false: it printed one line on
//             stderr saying what failed, and the program should end non-zero.
//   stop()    after the show: SDL shut down, the present log written.
//
// Environment: TRILLDAX_PRESENT_LOG=FILE records two CLOCK_MONOTONIC times (ns)
// for every present, kept in memory (16 bytes a frame) and written to FILE by
// stop(), one present a line: when the present began (the retrace wait had
// returned) and when the X server had taken the picture (0 when the picture
// was dropped for a newer one: the host's own path draws on a thread of its
// own, so a slow X server never holds the show up). It is what
// bench/window-pacing.sh measures the pacing with.
// TRILLDAX_PICTURE=host|gpu|auto chooses how the picture is drawn (gpu.h).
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
