// The platform interface: what a host gives the show. display/ and show/ call
// these; each host implements them (host/window for trilldax, host/headless
// for trilldax-capture and the tests, host/web for the page), and each
// executable links exactly one host, so the calls cost no indirection.
// Besides these the show uses only the console (stdout).
//
//   show_picture / hide_picture   mode 13h switched on and off (vga.cpp)
//   wait_retrace / present_frame  the retrace wait and the present (vga.cpp)
//   key_waiting / close_requested the main loop's tests (show/program.cpp)
//   register_sound_outputs        the music start-up's list of outputs
//
// A host on a real clock paces wait_retrace with display/refresh_grid.h.
#pragma once

#include <cstdint>

namespace platform {

// Mode 13h switched on: bring the picture up (the window host opens its window).
// false: it cannot be shown; the host has said why in one line on stderr.
bool show_picture();
// Text mode again: take the picture away so the console is what is seen.
void hide_picture();
// Wait for the vertical retrace: at once inside the retrace window at the start
// of a refresh, otherwise until the start of the next refresh.
void wait_retrace();
// A frame was presented: frame is the 64000-byte frame buffer, dac the 256
// entries of red, green, blue (each 0..63) in force for this present.
void present_frame(const std::uint8_t* frame, const std::uint8_t* dac);
// Is a keystroke waiting? Never consumes it.
bool key_waiting();
// Has the user asked the program to end in another way than a key (a window's
// close button, a signal)? The show then ends at the end of the current frame,
// title included, through its normal shut-down.
bool close_requested();
// Register this host's MikMod sound outputs, in the order of the automatic
// choice, the library's silent output last.
void register_sound_outputs();

}  // namespace platform
