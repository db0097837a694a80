// What the window host does with Xlib itself, beside SDL, where Xlib is
// (TRILLDAX_X11, set by CMake's check): x11.cpp, and the picture in
// x11_picture.cpp. The declarations need no Xlib header.
//
//   make_x11_picture()              the host's own shared-memory image, a way
//                                   of drawing (picture.h)
//   x11_keep_to_displays_screen()   before SDL's video starts: where DISPLAY
//                                   names a screen other than the first
//                                   (":0.1" is screen 1), SDL is told to know
//                                   that screen alone, so that the window
//                                   opens there (SDL numbers the displays of
//                                   every screen from the first screen's on,
//                                   all at 0,0, and puts a window on the first
//                                   whose bounds hold its place: screen 0's)
//   x11_without_window_manager(w)   whether w's screen has no window manager,
//                                   which fullscreen then needs the host to
//                                   do itself
//   x11_alt_with_return(msg)        for an X event that SDL hands on (an
//                                   SDL_SYSWMEVENT): 1 or 0 when it is a press
//                                   of Return or Enter and the X server held
//                                   Alt down with it, or did not; -1 for any
//                                   other event. The server's own state at the
//                                   press, where SDL's key event carries SDL's
//                                   own, which it clears when the focus goes
//                                   and makes anew when it comes back, from
//                                   the keys as they are by then
//   watch_x11_connection()          from now on the loss of the connection to
//                                   the X server (the server died, or was cut
//                                   off) ends the program at once with one
//                                   line on stderr and status 1, and takes the
//                                   process's System V shared-memory segments
//                                   with it
#pragma once

#include <SDL.h>

struct SDL_SysWMmsg;

namespace window_host {

void x11_keep_to_displays_screen();
bool x11_without_window_manager(SDL_Window* window);
int x11_alt_with_return(const SDL_SysWMmsg& msg);
void watch_x11_connection();

}  // namespace window_host
