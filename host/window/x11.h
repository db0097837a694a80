// What the window host does with Xlib itself, beside SDL, where Xlib is
// (TRILLDAX_X11, set by CMake's check; x11_picture.cpp). The declarations
// need no Xlib header.
//
//   make_x11_picture()              the host's own shared-memory image, a way
//                                   of drawing (picture.h)
//   x11_without_window_manager(w)   whether w's X display has no window
//                                   manager, which fullscreen then needs the
//                                   host to do itself
//   watch_x11_connection()          from now on the loss of the connection to
//                                   the X server (the server died, or was cut
//                                   off) ends the program at once with one
//                                   line on stderr and status 1, and takes the
//                                   process's System V shared-memory segments
//                                   with it
#pragma once

#include <SDL.h>

namespace window_host {

bool x11_without_window_manager(SDL_Window* window);
void watch_x11_connection();

}  // namespace window_host
