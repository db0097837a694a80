// The window host on X11, beside SDL (x11.h): the window's screen, the test
// for a window manager, Alt as the X server holds it, and the watch on the
// connection. Every call uses the display connection SDL made, on the show's
// thread.
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/window/x11.h"

namespace window_host {
namespace {

// The window's X display and window, where it is on X11.
bool x11_window(SDL_Window* window, Display*& display, ::Window& x_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  x_window = info.info.x11.window;
  return true;
}

// The number of the screen a window is on; -1 when it cannot be asked.
int screen_of(Display* display, ::Window x_window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, x_window, &attributes) == 0) return -1;
  return XScreenNumberOfScreen(attributes.screen);
}

// The modifier bits (Mod1 ... Mod5) that Alt sets in this server's key
// events: those its modifier map gives a key whose symbol is Alt. Read
// anew after the server says its mapping changed.
unsigned alt_mask = 0;
bool alt_mask_known = false;

unsigned find_alt_mask(Display* display) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return Mod1Mask;
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8; modifier++) {
    for (int k = 0; k < map->max_keypermod; k++) {
      const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
      if (code == 0) continue;
      const KeySym symbol = XkbKeycodeToKeysym(display, code, 0, 0);
      if (symbol == XK_Alt_L || symbol == XK_Alt_R) mask |= 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask != 0 ? mask : Mod1Mask;
}

// The connection to the X server is lost: Xlib calls this and would end the
// program itself if it returned. The show cannot go on without its window,
// and nothing of its normal end can reach the display: one line, the
// segments, and status 1 at once. No destructor runs (a presenter thread may
// be parked on its condition variable, or waiting inside Xlib).
int connection_lost(Display* display) {
  std::fflush(stdout);
  std::fprintf(stderr, "trilldax: the connection to the X server %s was lost; the show ends\n",
               DisplayString(display));
  // The segments of this process, ours and SDL's: the server, the only other
  // party, is gone, and one made a moment ago may not yet be marked for
  // removal. Linux lists them by index (SHM_STAT); elsewhere, those not yet
  // marked stay.
#if defined(SHM_STAT) && defined(SHM_INFO)
  shm_info usage{};
  const int highest = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&usage));
  const pid_t self = getpid();
  for (int index = 0; index <= highest; index++) {
    shmid_ds segment{};
    const int id = shmctl(index, SHM_STAT, &segment);
    if (id >= 0 && segment.shm_cpid == self) shmctl(id, IPC_RMID, nullptr);
  }
#endif
  _exit(1);
}

}  // namespace

void x11_keep_to_displays_screen() {
  // DISPLAY is [host]:number[.screen]; the host may hold colons (IPv6).
  const char* name = SDL_getenv("DISPLAY");
  if (name == nullptr) return;
  const std::string display = name;
  const std::size_t colon = display.rfind(':');
  const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || dot == std::string::npos) return;
  const std::string screen = display.substr(dot + 1);
  if (screen.empty() || screen.find_first_not_of('0') == std::string::npos) return;  // the first screen
  // SDL without XRandR knows the default screen alone (the environment's
  // SDL_VIDEO_X11_XRANDR still wins); it loses only the monitors within
  // that screen, and the modes it would not set anyway.
  SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
}

// One that follows the ICCCM owns the selection WM_S<screen>. Without one
// (Xvfb, a bare X server) nobody acts on SDL's fullscreen request.
bool x11_without_window_manager(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x_window = 0;
  if (!x11_window(window, display, x_window)) return false;
  const int screen = screen_of(display, x_window);
  const std::string name = "WM_S" + std::to_string(screen < 0 ? DefaultScreen(display) : screen);
  const Atom selection = XInternAtom(display, name.c_str(), False);
  return XGetSelectionOwner(display, selection) == None;
}

int x11_alt_with_return(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return -1;
  const XEvent& event = msg.msg.x11.event;
  if (event.type == MappingNotify) alt_mask_known = false;
  if (event.type != KeyPress) return -1;
  XKeyEvent key = event.xkey;
  const KeySym symbol = XLookupKeysym(&key, 0);
  if (symbol != XK_Return && symbol != XK_KP_Enter) return -1;
  if (!alt_mask_known) {
    alt_mask = find_alt_mask(key.display);
    alt_mask_known = true;
  }
  return (key.state & alt_mask) != 0 ? 1 : 0;
}

void watch_x11_connection() { XSetIOErrorHandler(connection_lost); }

}  // namespace window_host
