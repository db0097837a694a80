// What the platform gives the show. Each executable links exactly one host:
// the window host (SDL2) for trilldax, the headless host for the capture tool
// and the tests. The show reaches the host only through these calls and the
// console (stdout).
#pragma once

#include <cstdint>

namespace host {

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

}  // namespace host
