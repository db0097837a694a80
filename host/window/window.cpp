// The window host: mode 13h in an SDL2 window, paced by the monotonic clock.
//
// The window ("Trilldax", resizable, 960 x 720 at first or the size asked
// for, fullscreen if asked) exists between the switch to mode 13h and the
// switch back to text mode. Each present shows the frame through the DAC as
// it stands at that present, by the way of drawing chosen when the window is
// made (picture.h): this file knows the window, its events, fullscreen and
// the signals, and hands every present to the picture.
//
// Pacing (display/refresh_grid.h): refresh starts on an exact 125875/1796 Hz
// grid from the moment the window opens; wait_retrace returns at once inside
// a retrace window and otherwise sleeps to the next refresh start
// (portable/clock.h: clock_nanosleep, or a high-resolution waitable timer on
// Windows).
//
// Keys: events are looked at at every present and every test, so the window
// stays responsive and no press is missed, even during the title when the
// show does not ask (SDL's pump runs whenever the picture does not take the
// waiting events itself: take_events). Alt+Return and F11 switch between the
// window and desktop fullscreen and are not the show's keystroke. Any other
// key press counts unless it is a modifier or lock key alone (Shift, Ctrl,
// Alt, AltGr, GUI, Caps/Num/Scroll Lock: keys that put nothing into a PC's
// keyboard buffer). Once seen, the keystroke stays waiting: nothing consumes
// it. A window exposed or resized is drawn anew whole at the next present.
//
// The close button, SIGINT and SIGTERM (on Windows the console's control
// events: Ctrl+C, Ctrl+Break, the console closed) are not keystrokes:
// close_requested() reports them, and the show ends at the end of the frame
// in which they came, title included. The handlers are the platform layer's
// (portable/close_requests.h; SDL's are switched off): SDL's turn a signal
// into a quit event only where its disposition was the default, and a
// program started with & from a script inherits SIGINT ignored. A second
// SIGINT or SIGTERM, should the shut-down hang, ends the program the default
// way.
//
// On X11 the loss of the connection to the X server ends the program at once
// with one line on stderr and status 1 (x11.h): the show cannot go on without
// its window.
#include "host/window/window.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "display/platform.h"
#include "display/refresh_grid.h"
#include "display/vga.h"
#include "host/window/picture.h"
#include "host/window/present_log.h"
#include "host/window/sound/outputs.h"
#include "portable/clock.h"
#include "portable/close_requests.h"
#include "portable/console.h"
#include "portable/process.h"
#if TRILLDAX_X11
#include "host/window/x11.h"
#endif

namespace window_host {
namespace {

// A signal or a console event, on whichever thread it landed.
bool signalled() { return portable::close_requested(); }

struct host_state {
  window_options options;
  SDL_Window* window = nullptr;
  std::unique_ptr<picture> picture_in_use;  // the way of drawing; null while there is no window
  // SDL's video calls, made by the show's thread and by a presenter's
  // (picture.h): one at a time. The show's thread only tries it while the
  // show runs, so a presenter waiting for the X server never holds it up.
  std::mutex video_lock;
  bool redraw = false;  // the window was exposed or resized: the next present draws it whole
  bool key = false;
  bool close = false;  // the close button or a signal
  bool fullscreen = false;
  std::int64_t pumped = 0;  // when SDL's events were last pumped
  std::int64_t looked = 0;  // when the events were last looked at (pumped, or only glanced at by the picture)
  SDL_Rect windowed{};  // where the window was before fullscreen, when the host covers the screen itself
  std::int64_t t0 = 0;
  std::uint64_t presents = 0;  // the number of the next present
  present_log log;
};

// Never destroyed: the program may end (by exit, from anywhere) while a
// presenter thread is parked on its condition variable, and no destructor
// may wait for it.
host_state& window_state() {
  static host_state& s = *new host_state;
  return s;
}

// SDL's drivers that open no window anyone can see, nor take a key: SDL may
// fall back to them when there is no display server.
bool shows_nothing(const char* driver) {
  for (const char* name : {"offscreen", "dummy", "evdev"})
    if (SDL_strcasecmp(driver, name) == 0) return true;
  return false;
}

// Did the user ask for this driver by name (SDL_VIDEODRIVER, a comma list)?
bool asked_for(const char* driver) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (asked == nullptr) return false;
  const std::string list = asked;
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    if (SDL_strcasecmp(list.substr(from, comma - from).c_str(), driver) == 0) return true;
    from = comma + 1;
  }
  return false;
}

// Alt+Return and F11 switch between the window and fullscreen, as in PC
// emulators; they are not the show's keystroke. server_alt: whether the
// display server held Alt down with this press (1 or 0), where it said so
// (X11: x11.h); else (-1) SDL's own modifier state, which a change of focus
// can leave behind the keys (SDL clears it when the focus goes, and makes it
// anew from the keys as they are when the focus comes back, not as they were
// at the presses still queued).
bool switches_fullscreen(const SDL_Keysym& key, int server_alt) {
  if (key.sym == SDLK_F11) return true;
  if (key.sym != SDLK_RETURN && key.sym != SDLK_KP_ENTER) return false;
  return server_alt >= 0 ? server_alt == 1 : (key.mod & KMOD_ALT) != 0;
}

bool counts_as_keystroke(const SDL_Keysym& key) {
  switch (key.scancode) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR: case SDL_SCANCODE_SCROLLLOCK:
      return false;
    default:
      break;
  }
  // A layout may put a modifier on another physical key: judge the symbol too.
  switch (key.sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return false;
    default:
      return true;
  }
}


// Desktop fullscreen: the desktop's own mode, no mode switch. Where a window
// manager runs it is SDL's (the manager hides its panels and restores the
// window); on a bare X server the host moves the window over the whole
// display, without its frame, and back to where and how large it was.
void set_fullscreen(bool on) {
  host_state& s = window_state();
  if (s.window == nullptr || on == s.fullscreen) return;
  s.fullscreen = on;
#if TRILLDAX_X11
  const bool host_does_it = x11_without_window_manager(s.window);
#else
  const bool host_does_it = false;
#endif
  if (!host_does_it) {
    SDL_SetWindowFullscreen(s.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  if (on) {
    SDL_GetWindowPosition(s.window, &s.windowed.x, &s.windowed.y);
    SDL_GetWindowSize(s.window, &s.windowed.w, &s.windowed.h);
    SDL_Rect screen{};
    const int index = SDL_GetWindowDisplayIndex(s.window);
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &screen) != 0) return;
    SDL_SetWindowBordered(s.window, SDL_FALSE);
    SDL_SetWindowPosition(s.window, screen.x, screen.y);
    SDL_SetWindowSize(s.window, screen.w, screen.h);
    SDL_RaiseWindow(s.window);
  } else {
    SDL_SetWindowBordered(s.window, SDL_TRUE);
    SDL_SetWindowSize(s.window, s.windowed.w, s.windowed.h);
    SDL_SetWindowPosition(s.window, s.windowed.x, s.windowed.y);
  }
}

void pump() {
  host_state& s = window_state();
  s.pumped = s.looked = portable::monotonic_ns();
  SDL_Event event;
  // Alt as the X server held it at the last press of Return or Enter, for
  // the key event SDL makes of that press, which follows it.
  int server_alt = -1;
  // One pump, then what it queued: SDL_PollEvent would ask the X server
  // again for every event taken.
  SDL_PumpEvents();
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    switch (event.type) {
      case SDL_QUIT:
        s.close = true;
        break;
#if TRILLDAX_X11
      case SDL_SYSWMEVENT:
        if (const int alt = x11_alt_with_return(*event.syswm.msg); alt >= 0) server_alt = alt;
        break;
#endif
      case SDL_KEYDOWN:
        if (switches_fullscreen(event.key.keysym, server_alt)) {
          if (event.key.repeat == 0) set_fullscreen(!s.fullscreen);
        } else if (counts_as_keystroke(event.key.keysym)) {
          s.key = true;
        }
        server_alt = -1;
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            s.close = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            s.redraw = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
  if (signalled()) s.close = true;
}

// SDL's whole pump at least this often (seven refreshes), where the picture
// takes its own events, for SDL's housekeeping between events (the
// screensaver held off, and the like).
constexpr std::int64_t pump_at_least_every_ns = 100'000'000;

// The events, as cheaply as they allow: the picture takes its own from the
// queue (on X11 nearly every refresh brings only the server's word on the
// last picture), and SDL's pump, which asks the X server again for every
// event it takes and is dear after the sleep to a refresh, runs only when
// other events wait, or when its turn comes.
void take_events() {
  host_state& s = window_state();
  const std::int64_t now = portable::monotonic_ns();
  s.looked = now;
  if (s.picture_in_use == nullptr || !s.picture_in_use->took_every_event() ||
      now - s.pumped >= pump_at_least_every_ns) {
    pump();
  } else if (signalled()) {
    s.close = true;
  }
}

// Events for the show's tests of a key or a close, unless they were looked
// at a moment ago (the show tests right after each present, which looks:
// asking the X server again at once finds nothing new and costs a system
// call or two), or a presenter holds SDL's video: then they wait for the next
// call. A signal is seen at once all the same.
constexpr std::int64_t pumped_recently_ns = 5'000'000;

void pump_if_free() {
  host_state& s = window_state();
  if (portable::monotonic_ns() - s.looked >= pumped_recently_ns && s.video_lock.try_lock()) {
    take_events();
    s.video_lock.unlock();
  }
  if (signalled()) s.close = true;
}

// What the picture says the server has taken, into the present log.
void collect_taken() {
  host_state& s = window_state();
  taken_picture taken;
  while (s.picture_in_use != nullptr && s.picture_in_use->next_taken(taken))
    s.log.taken(taken.present, taken.taken_ns, taken.work_ns);
}

// Hands a present to the picture. One that gives up on the window (the X
// server refused an image of its new size) is replaced by SDL's window
// surface, which then draws the same present.
void hand_to_picture(const std::uint8_t* frame, const std::uint8_t* dac, bool everything, std::uint64_t number) {
  host_state& s = window_state();
  if (s.picture_in_use == nullptr || s.picture_in_use->present(frame, dac, everything, number)) return;
  collect_taken();
  s.picture_in_use->close();
  s.picture_in_use = open_surface_picture(s.window, s.video_lock);
  if (s.picture_in_use != nullptr) s.picture_in_use->present(frame, dac, true, number);
}

SDL_Window* make_window(Uint32 flags) {
  const host_state& s = window_state();
  return SDL_CreateWindow("Trilldax", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.options.width,
                          s.options.height, SDL_WINDOW_RESIZABLE | flags);
}

// SDL_Init(SDL_INIT_VIDEO) with stderr silenced: probing the video drivers
// may make a library print its own complaint (libwayland does when there is
// no runtime folder), and the console shows only the show's own lines; what
// failed is in SDL_GetError() for our one line.
bool init_video_quietly() {
  const portable::quiet_stderr quiet;
  return SDL_Init(SDL_INIT_VIDEO) == 0;
}


}  // namespace

bool start(const window_options& options) {
#ifdef _WIN32
  // main is the program's own, not SDL's (SDL_main).
  SDL_SetMainReady();
#endif
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#if TRILLDAX_X11
  x11_keep_to_displays_screen();
#endif
  if (!init_video_quietly()) {
    std::fprintf(stderr, "trilldax: cannot open a window: no display to show it on (%s)\n", SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || (shows_nothing(driver) && !asked_for(driver))) {
    std::fprintf(stderr, "trilldax: cannot open a window: no X11 or Wayland display (SDL offers only its '%s' video driver, which shows nothing)\n",
                 driver != nullptr ? driver : "none");
    SDL_Quit();
    return false;
  }

  if (SDL_strcasecmp(driver, "x11") == 0) {
    // Plain shared-memory images for SDL's window surface, not a GL
    // framebuffer: on a server without a GPU (Xvfb, remote X) the GL path
    // rasterises on the processor, many times the cost of the whole show.
    // Other drivers (Wayland) have only the GL path.
    // The environment variable SDL_FRAMEBUFFER_ACCELERATION, if set, still
    // wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#if TRILLDAX_X11
    watch_x11_connection();
    // The X events themselves, for Alt as the server holds it (pump).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
  }

  portable::watch_close_requests();
  // A reader of stdout that has gone (trilldax | head -1) makes the show's
  // later lines fail, not the program end before its shut-down.
  portable::ignore_broken_pipes();

  host_state& s = window_state();
  s.options = options;
  s.log.open_from_environment();
  s.t0 = portable::monotonic_ns();
  return true;
}

void stop() {
  host_state& s = window_state();
  if (s.window != nullptr) platform::hide_picture();
  // SDL's audio with a call still waiting for a stopped sound server is left
  // to the program's end (sound/outputs.h).
  if (host::sound::sdl_audio_settled()) {
    SDL_Quit();
  } else {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  s.log.write();
}

}  // namespace window_host

namespace platform {

using window_host::window_state;

bool show_picture() {
  auto& s = window_state();
  // The start-up lines are on the console before the window covers it.
  std::fflush(stdout);
  if (s.window == nullptr) {
    window_host::picture_window made = window_host::open_picture(window_host::make_window, s.video_lock);
    if (made.chosen == nullptr) return false;
    s.window = made.window;
    s.picture_in_use = std::move(made.chosen);
    const std::lock_guard<std::mutex> video(s.video_lock);
    SDL_SetWindowMinimumSize(s.window, display::screen_width, display::screen_width * 3 / 4);
    SDL_StopTextInput();
    s.fullscreen = false;
    if (s.options.fullscreen) window_host::set_fullscreen(true);
  }
  // The picture is black until the first present.
  window_host::hand_to_picture(nullptr, nullptr, true, window_host::no_present);
  s.t0 = portable::monotonic_ns();
  return true;
}

void hide_picture() {
  auto& s = window_state();
  if (s.window == nullptr) return;
  if (s.picture_in_use != nullptr) {
    s.picture_in_use->close();
    window_host::collect_taken();
    s.picture_in_use.reset();
  }
  SDL_DestroyWindow(s.window);
  s.window = nullptr;
  s.redraw = false;
}

void wait_retrace() {
  const auto& s = window_state();
  const std::int64_t deadline = display::retrace_deadline(portable::monotonic_ns() - s.t0);
  if (deadline < 0) return;
  // A signal that cuts the sleep short does not end it: the refresh still
  // starts when it starts.
  portable::sleep_until_ns(s.t0 + deadline);
}

void present_frame(const std::uint8_t* frame, const std::uint8_t* dac) {
  auto& s = window_state();
  const std::uint64_t number = s.presents++;
  s.log.begin(number);
  // The events first: should they ask for the window to be drawn anew, this
  // present is what is drawn.
  if (s.video_lock.try_lock()) {
    window_host::take_events();
    s.video_lock.unlock();
  }
  const bool everything = s.redraw;
  s.redraw = false;
  window_host::hand_to_picture(frame, dac, everything, number);
  window_host::collect_taken();
  s.log.end(number);
}

bool key_waiting() {
  window_host::pump_if_free();
  return window_state().key;
}

bool close_requested() {
  window_host::pump_if_free();
  return window_state().close;
}

}  // namespace platform
