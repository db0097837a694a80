// The window host: mode 13h in an SDL2 window, paced by CLOCK_MONOTONIC.
//
// The window ("Trilldax", resizable, 960 x 720 at first or the size asked
// for, fullscreen if asked) exists between the switch to mode 13h and the
// switch back to text mode. Each present shows the frame through the DAC as
// it stands at that present, in one of three ways chosen when the window is
// made:
//   - where SDL's renderer is hardware-accelerated, the GPU scales it (gpu.h);
//   - otherwise (a software rasteriser such as llvmpipe, as under Xvfb) the
//     host's own scaler (scale.h) draws, on X11 into an image of the host's
//     own in shared memory (x11_picture.h), the show's thread sending each
//     picture without waiting for the server;
//   - where the X server shares no memory or its visual is not 32-bit, and
//     on Wayland, into SDL's window surface, which a presenter thread sends
//     so that a slow server delays the picture, never the show's frame.
// The host's own scaler redraws and sends only the parts of the picture
// whose colours changed since the last present, and everything when the
// window is exposed or resized: no GL, no vsync, a few per cent of a core
// even on a software-only X server.
//
// Pacing (display/refresh_grid.h): refresh starts on an exact 125875/1796 Hz
// grid from the moment the window opens; wait_retrace returns at once inside
// a retrace window and otherwise sleeps with clock_nanosleep to the next
// refresh start.
//
// Keys: events are looked at at every present and every test, so the window
// stays responsive and no press is missed, even during the title when the
// show does not ask (on X11, SDL's pump runs whenever an event other than
// the server's word on the last picture waits: take_events). Alt+Return and
// F11 switch between the window and desktop fullscreen and are not the
// show's keystroke. Any other key press counts unless it is a modifier or
// lock key alone (Shift, Ctrl, Alt, AltGr, GUI, Caps/Num/Scroll Lock: keys
// that put nothing into a PC's keyboard buffer).
// Once seen, the keystroke stays waiting: nothing consumes it.
//
// The close button, SIGINT and SIGTERM are not keystrokes: close_requested()
// reports them, and the show ends at the end of the frame in which they came,
// title included. The signal handlers are our own (SDL's are switched off):
// SDL's turn a signal into a quit event only where its disposition was the
// default, and a program started with & from a script inherits SIGINT
// ignored. A second SIGINT or SIGTERM, should the shut-down hang, ends the
// program the default way.
#include "host/window/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/vga.h"
#include "display/platform.h"
#include "display/refresh_grid.h"
#include "host/window/gpu.h"
#include "host/window/scale.h"
#include "host/window/x11_picture.h"

namespace window_host {
namespace {

using display::ns_per_second;


volatile std::sig_atomic_t signal_seen = 0;

void on_signal(int) { signal_seen = 1; }

struct host_state {
  window_options options;
  SDL_Window* window = nullptr;
  bool key = false;
  bool close = false;  // the close button or a signal
  bool fullscreen = false;
  std::int64_t pumped = 0;  // when SDL's events were last pumped
  std::int64_t looked = 0;  // when the events were last looked at (pumped, or on X11 only glanced at)
  SDL_Rect windowed{};  // where the window was before fullscreen, when the host covers the screen itself
  std::int64_t t0 = 0;

  // The surface the tables were made for (on the window-surface path); a
  // resize replaces it. On the X11 path, the window size they were made for.
  SDL_Surface* surface = nullptr;
  std::int32_t surface_w = -1;
  std::int32_t surface_h = -1;
  std::uint32_t surface_format = 0;
  SDL_Surface* staging = nullptr;  // 32-bit stand-in when the window's surface is not 32-bit
  scale_plan plan;

  // The last presented frame and the DAC in force for it.
  const std::uint8_t* frame = nullptr;
  std::uint8_t dac[256 * 3] = {};

  // What the window shows now, at source resolution (valid: the surface holds
  // exactly it), and the changes of a present against it.
  bool shown_valid = false;
  std::uint8_t shown[display::frame_bytes] = {};
  std::uint32_t shown_lut[256] = {};
  std::vector<source_run> runs;
  std::vector<rect> rects;
  std::vector<point> at;  // where each of rects is drawn
  std::vector<SDL_Rect> sdl_rects;

  // The host's own X11 picture (x11_picture.h) where the X server allows it;
  // otherwise SDL's window surface. On the X11 path the show's thread draws
  // and sends each present itself, never waiting for the server.
  bool use_x11 = false;
  x11_picture x11;
  bool sent = false;  // the last draw_x11 sent a picture
  std::int64_t sent_at = 0;  // when the last picture was sent

  // The GPU path (gpu.h), where it was chosen; otherwise the surface path.
  bool use_gpu = false;
  gpu_state gpu;

  // The window-surface path's presenter thread: the show hands each present
  // over in the slot and goes on at once; the presenter draws and sends the
  // latest one, so a slow X server delays the picture, never the show's own
  // frame.
  // video_lock guards SDL's video calls and the picture state above, which
  // both threads use; the show's thread only ever tries it (pump_if_free).
  std::thread presenter;
  std::mutex video_lock;
  std::mutex slot_lock;  // the slot and the present log
  std::condition_variable slot_filled;
  bool slot_full = false;
  bool presenter_quit = false;
  std::size_t slot_present = 0;  // its entry in the present log
  std::uint8_t slot_frame[display::frame_bytes] = {};
  std::uint8_t slot_dac[256 * 3] = {};
  std::uint8_t frame_copy[display::frame_bytes] = {};  // what frame points at on that path

  // One entry a present: when it began, when the X server had taken its
  // picture (0: dropped for a newer one), and the processor time its own work
  // took (the events, drawing and sending, on the thread that did them).
  struct logged_present {
    std::int64_t begun;
    std::int64_t taken;
    std::int64_t work = 0;
  };

  std::string log_path;
  std::vector<logged_present> present_log;
  // On the X11 path: the entry whose picture the server has not taken yet.
  static constexpr std::size_t no_entry = static_cast<std::size_t>(-1);
  std::size_t awaited = no_entry;
};

host_state& window_state() {
  static host_state s;
  return s;
}

std::int64_t clock_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * ns_per_second + ts.tv_nsec;
}

std::int64_t now_ns() { return clock_ns(CLOCK_MONOTONIC); }

// The processor time the calling thread has used, for the present log.
std::int64_t thread_cpu_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }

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
// emulators; they are not the show's keystroke.
bool switches_fullscreen(const SDL_Keysym& key) {
  if (key.sym == SDLK_F11) return true;
  return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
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

std::uint32_t pack_pixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void* format) {
  return SDL_MapRGB(static_cast<const SDL_PixelFormat*>(format), red, green, blue);
}

// The scaler blends the four bytes of a pixel alike: right for 32-bit formats
// whose channels are whole bytes, wrong for others (10-bit channels, 16 or 24
// bits a pixel), which get a 32-bit stand-in that SDL converts.
bool byte_channels(const SDL_PixelFormat* format) {
  const auto whole_byte = [](std::uint32_t mask) {
    return mask == 0xffu || mask == 0xff00u || mask == 0xff0000u || mask == 0xff000000u;
  };
  return format->BytesPerPixel == 4 && whole_byte(format->Rmask) && whole_byte(format->Gmask) &&
         whole_byte(format->Bmask);
}

// Where more than this share of the source pixels changed, the whole picture
// is redrawn and sent as one rectangle.
constexpr std::int32_t whole_picture_above = display::frame_bytes / 2;

// Sends rects of the stand-in (if any) and of the window surface to the display.
void send(SDL_Surface* surface, const std::vector<rect>& rects) {
  host_state& s = window_state();
  s.sdl_rects.clear();
  for (const rect& r : rects) {
    if (r.w <= 0 || r.h <= 0) continue;
    SDL_Rect area{r.x, r.y, r.w, r.h};
    if (s.staging != nullptr) SDL_BlitSurface(s.staging, &area, surface, &area);
    s.sdl_rects.push_back(area);
  }
  if (!s.sdl_rects.empty())
    SDL_UpdateWindowSurfaceRects(s.window, s.sdl_rects.data(), static_cast<int>(s.sdl_rects.size()));
}

// Whether this present needs only what changed since the last one drawn
// (s.runs then holds it), or the whole picture: everything is asked for,
// nothing valid is shown, or too much changed.
bool only_changes(bool everything, const std::uint32_t lut[256]) {
  host_state& s = window_state();
  return !everything && s.shown_valid && !s.plan.row_reach.empty() &&
         find_changes(s.shown, s.shown_lut, s.frame, lut, s.runs) <= whole_picture_above;
}

void remember_shown(const std::uint32_t lut[256]) {
  host_state& s = window_state();
  std::memcpy(s.shown, s.frame, sizeof s.shown);
  std::memcpy(s.shown_lut, lut, sizeof s.shown_lut);
  s.shown_valid = true;
}

// The window's parts around the picture: the black bars.
std::vector<rect> bars(std::int32_t width, std::int32_t height, const rect& picture) {
  const std::int32_t right = picture.x + picture.w;
  const std::int32_t bottom = picture.y + picture.h;
  return {{0, 0, width, picture.y},
          {0, bottom, width, height - bottom},
          {0, picture.y, picture.x, picture.h},
          {right, picture.y, width - right, picture.h}};
}

void draw_surface(bool everything);

// Seven refreshes: a server that has not said it took a picture by then
// is asked with a round trip.
constexpr std::int64_t word_overdue_ns = 100'000'000;

// The tables and the host's image for a window of this size; false when the
// server will not take an image (it cannot attach our memory: another
// machine, or another IPC namespace), and the X11 path is then given up.
bool fit_x11_image(std::int32_t width, std::int32_t height) {
  host_state& s = window_state();
  s.surface_w = width;
  s.surface_h = height;
  plan_scaling(s.plan, width, height);
  if (s.plan.picture.w <= 0 || size_x11_image(s.x11, s.plan.picture.w, s.plan.picture.h)) return true;
  close_x11_picture(s.x11);
  s.use_x11 = false;
  s.surface_w = s.surface_h = -1;
  return false;
}

// The X11 path: the changed parts packed into the host's own image and sent
// each to its place, or the whole picture; the bars too when everything is
// drawn. Should the server refuse an image of the new size, the window
// surface takes over.
void draw_x11(bool everything) {
  host_state& s = window_state();
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(s.window, &width, &height);
  if (width != s.surface_w || height != s.surface_h) {
    if (!fit_x11_image(width, height)) {
      draw_surface(true);
      return;
    }
    everything = true;
  }
  s.sent = false;
  if (s.x11.busy) {
    // The server is still copying the last picture out of the image: this
    // one is left out, unless everything is to be drawn anew, or the
    // server's word has been so long in coming that it may never come (then
    // a round trip settles it, and the picture goes on).
    if (!everything && now_ns() - s.sent_at < word_overdue_ns) return;
    wait_x11(s.x11);
  }
  const rect picture = s.plan.picture;
  if (everything) fill_x11(s.x11, bars(width, height, picture));
  s.rects.clear();
  s.at.clear();
  if (s.frame == nullptr || picture.w <= 0 || picture.h <= 0) {
    s.shown_valid = false;
    fill_x11(s.x11, {picture});
  } else {
    std::uint32_t lut[256];
    build_lut(s.dac, x11_pack, &s.x11, lut);
    bool partial = only_changes(everything, lut);
    if (partial) {
      change_rects(s.plan, s.runs, s.rects);
      partial = pack_rects(s.rects, picture.w, picture.h, s.at);
    }
    if (partial) {
      scale_changes(s.frame, lut, s.plan, s.runs, s.at, x11_pixels(s.x11), x11_pitch(s.x11));
    } else {
      scale_picture(s.frame, lut, s.plan, x11_pixels(s.x11), x11_pitch(s.x11));
      s.rects.assign(1, picture);
      s.at.assign(1, point{0, 0});
    }
    remember_shown(lut);
  }
  send_x11(s.x11, s.rects, s.at);
  s.sent = !s.rects.empty();
  if (s.sent) s.sent_at = now_ns();
}

// The window-surface path: draws into SDL's window surface and sends it to
// the display: only what changed since the last present, or the whole
// picture; everything, black bars included, when the surface is new or
// `everything` is asked for.
void draw_surface(bool everything) {
  host_state& s = window_state();
  SDL_Surface* surface = SDL_GetWindowSurface(s.window);
  if (surface == nullptr) return;  // minimised or being resized: the next present draws
  if (surface != s.surface || surface->w != s.surface_w || surface->h != s.surface_h ||
      surface->format->format != s.surface_format) {
    s.surface = surface;
    s.surface_w = surface->w;
    s.surface_h = surface->h;
    s.surface_format = surface->format->format;
    if (s.staging != nullptr) SDL_FreeSurface(s.staging);
    s.staging = nullptr;
    if (!byte_channels(surface->format))
      s.staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    plan_scaling(s.plan, surface->w, surface->h);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (s.staging != nullptr) SDL_FillRect(s.staging, nullptr, SDL_MapRGB(s.staging->format, 0, 0, 0));
    everything = true;
  }
  SDL_Surface* target = s.staging != nullptr ? s.staging : surface;
  if (s.staging == nullptr && !byte_channels(surface->format)) return;  // no memory for the stand-in
  const rect picture = s.plan.picture;
  s.rects.clear();
  if (s.frame == nullptr || picture.w <= 0 || picture.h <= 0) {
    s.shown_valid = false;
    s.rects.push_back({picture.x, picture.y, picture.w, picture.h});
  } else {
    std::uint32_t lut[256];
    build_lut(s.dac, pack_pixel, target->format, lut);
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    auto* pixels = static_cast<std::uint8_t*>(target->pixels);
    if (only_changes(everything, lut)) {
      change_rects(s.plan, s.runs, s.rects);
      s.at.clear();
      for (const rect& r : s.rects) s.at.push_back({r.x, r.y});
      scale_changes(s.frame, lut, s.plan, s.runs, s.at, pixels, target->pitch);
    } else {
      scale_frame(s.frame, lut, s.plan, pixels, target->pitch);
      s.rects.push_back({picture.x, picture.y, picture.w, picture.h});
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    remember_shown(lut);
  }
  if (everything) {
    if (s.staging != nullptr) SDL_BlitSurface(s.staging, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(s.window);
  } else {
    send(surface, s.rects);
  }
}

// Draws the last frame and sends it to the display, by the path chosen when
// the window was made.
void draw(bool everything) {
  host_state& s = window_state();
  if (s.window == nullptr) return;
  if (s.use_gpu) {
    std::uint32_t lut[256];
    build_lut(s.dac, pack_xrgb, nullptr, lut);
    draw_gpu(s.gpu, s.frame, lut);
  } else if (s.use_x11) {
    draw_x11(everything);
  } else {
    draw_surface(everything);
  }
}

// Is a window manager running on this X display? One that follows the ICCCM
// owns the selection WM_S<screen>. Without one (Xvfb, a bare X server) nobody
// acts on SDL's fullscreen request, and the host covers the screen itself.
bool x11_without_window_manager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const std::string name = "WM_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), False);
  return XGetSelectionOwner(display, selection) == None;
}

// Desktop fullscreen: the desktop's own mode, no mode switch. Where a window
// manager runs it is SDL's (the manager hides its panels and restores the
// window); on a bare X server the host moves the window over the whole
// display, without its frame, and back to where and how large it was.
void set_fullscreen(bool on) {
  host_state& s = window_state();
  if (s.window == nullptr || on == s.fullscreen) return;
  s.fullscreen = on;
  if (!x11_without_window_manager(s.window)) {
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

// The server's word that the last picture was taken: its time goes into the
// present log.
void note_taken(const XEvent& event) {
  host_state& s = window_state();
  if (x11_taken(s.x11, event) && s.awaited != host_state::no_entry) {
    s.present_log[s.awaited].taken = now_ns();
    s.awaited = host_state::no_entry;
  }
}

void pump() {
  host_state& s = window_state();
  s.pumped = s.looked = now_ns();
  SDL_Event event;
  bool redraw = false;
  // One pump, then what it queued: SDL_PollEvent would ask the X server
  // again for every event taken.
  SDL_PumpEvents();
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    switch (event.type) {
      case SDL_QUIT:
        s.close = true;
        break;
      case SDL_KEYDOWN:
        if (switches_fullscreen(event.key.keysym)) {
          if (event.key.repeat == 0) set_fullscreen(!s.fullscreen);
        } else if (counts_as_keystroke(event.key.keysym)) {
          s.key = true;
        }
        break;
      case SDL_SYSWMEVENT:
        if (s.use_x11 && event.syswm.msg->subsystem == SDL_SYSWM_X11) note_taken(event.syswm.msg->msg.x11.event);
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            s.close = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            redraw = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
  if (signal_seen != 0) s.close = true;
  if (redraw) draw(true);
}

// SDL's whole pump at least this often (seven refreshes) on the X11 path,
// for its own housekeeping between events (the screensaver held off, and the
// like).
constexpr std::int64_t pump_at_least_every_ns = 100'000'000;

// The events, as cheaply as they allow. On the X11 path nearly every refresh
// brings only the server's word that the last picture was taken: that is
// taken straight from Xlib's queue after one read of the connection, and
// SDL's pump, which asks the server again for every event it takes and,
// after the sleep to a refresh, costs some thirty to fifty microseconds a
// call, runs only when another event waits, or when its turn comes.
// Elsewhere SDL's pump.
void take_events() {
  host_state& s = window_state();
  if (!s.use_x11) {
    pump();
    return;
  }
  const std::int64_t now = now_ns();
  s.looked = now;
  Display* display = s.x11.display;
  XEventsQueued(display, QueuedAfterReading);
  XEvent event;
  while (XEventsQueued(display, QueuedAlready) > 0) {
    XPeekEvent(display, &event);
    if (event.type != s.x11.completion_type) break;
    XNextEvent(display, &event);
    note_taken(event);
  }
  if (XEventsQueued(display, QueuedAlready) > 0 || now - s.pumped >= pump_at_least_every_ns) {
    pump();
  } else if (signal_seen != 0) {
    s.close = true;
  }
}

// The presenter thread (window-surface path): waits for a present in the
// slot, draws and sends it, logs when the X server had it; ends when asked.
void run_presenter() {
  host_state& s = window_state();
  for (;;) {
    std::unique_lock<std::mutex> slot(s.slot_lock);
    s.slot_filled.wait(slot, [&s] { return s.slot_full || s.presenter_quit; });
    if (s.presenter_quit) return;
    const std::lock_guard<std::mutex> video(s.video_lock);
    std::memcpy(s.frame_copy, s.slot_frame, sizeof s.frame_copy);
    std::memcpy(s.dac, s.slot_dac, sizeof s.dac);
    const std::size_t present = s.slot_present;
    s.slot_full = false;
    slot.unlock();
    s.frame = s.frame_copy;
    const std::int64_t work = s.log_path.empty() ? 0 : thread_cpu_ns();
    draw(false);
    if (!s.log_path.empty()) {
      const std::lock_guard<std::mutex> log(s.slot_lock);
      s.present_log[present].taken = now_ns();
      s.present_log[present].work = thread_cpu_ns() - work;
    }
  }
}

void stop_presenter() {
  host_state& s = window_state();
  if (!s.presenter.joinable()) return;
  {
    const std::lock_guard<std::mutex> slot(s.slot_lock);
    s.presenter_quit = true;
  }
  s.slot_filled.notify_one();
  s.presenter.join();
  s.presenter_quit = false;
  s.slot_full = false;
}

// Events for the show's tests of a key or a close, unless they were pumped a
// moment ago (the show tests right after each present, which pumps: asking
// the X server again at once finds nothing new and costs a system call or
// two), or the presenter is drawing: then they wait for the next call. A
// signal is seen at once all the same.
constexpr std::int64_t pumped_recently_ns = 5'000'000;

void pump_if_free() {
  host_state& s = window_state();
  if (now_ns() - s.looked >= pumped_recently_ns && s.video_lock.try_lock()) {
    take_events();
    s.video_lock.unlock();
  }
  if (signal_seen != 0) s.close = true;
}

void write_present_log() {
  host_state& s = window_state();
  if (s.log_path.empty()) return;
  std::FILE* out = std::fopen(s.log_path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "trilldax: cannot write the present log %s: %s\n", s.log_path.c_str(), std::strerror(errno));
    return;
  }
  for (const host_state::logged_present& p : s.present_log)
    std::fprintf(out, "%lld %lld %lld\n", static_cast<long long>(p.begun), static_cast<long long>(p.taken),
                 static_cast<long long>(p.work));
  if (std::fclose(out) != 0)
    std::fprintf(stderr, "trilldax: cannot write the present log %s: %s\n", s.log_path.c_str(), std::strerror(errno));
  s.log_path.clear();
}

// SDL_Init(SDL_INIT_VIDEO) with stderr silenced: probing the video drivers
// may make a library print its own complaint (libwayland does when there is
// no runtime folder), and the console shows only the show's own lines; what
// failed is in SDL_GetError() for our one line.
bool init_video_quietly() {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
  const bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  return ok;
}

}  // namespace

bool start(const window_options& options) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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

  // On X11, plain shared-memory images for the window surface, not a GL
  // framebuffer: on a server without a GPU (Xvfb, remote X) the GL path costs
  // most of a core. Other drivers (Wayland) have only the GL path. The
  // environment variable SDL_FRAMEBUFFER_ACCELERATION, if set, still wins.
  if (SDL_strcasecmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  host_state& s = window_state();
  s.options = options;
  if (const char* path = std::getenv("TRILLDAX_PRESENT_LOG"); path != nullptr && path[0] != '\0') {
    s.log_path = path;
    s.present_log.reserve(1 << 16);
  }
  s.t0 = now_ns();
  return true;
}

void stop() {
  host_state& s = window_state();
  if (s.window != nullptr) platform::hide_picture();
  SDL_Quit();
  write_present_log();
}

}  // namespace window_host

namespace platform {

using window_host::window_state;

bool show_picture() {
  auto& s = window_state();
  // The start-up lines are on the console before the window covers it.
  std::fflush(stdout);
  if (s.window == nullptr) {
    // Made for GL from the start, so that a GL renderer need not make it
    // anew (SDL would, on X11), unless the host's path is asked for.
    const char* asked = SDL_getenv("TRILLDAX_PICTURE");
    const bool host_path = asked != nullptr && SDL_strcasecmp(asked, "host") == 0;
    const auto make_window = [&s](Uint32 flags) {
      return SDL_CreateWindow("Trilldax", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.options.width,
                              s.options.height, SDL_WINDOW_RESIZABLE | flags);
    };
    bool gl = !host_path;
    s.window = make_window(gl ? SDL_WINDOW_OPENGL : 0);
    // Where GL cannot be had (no libGL on the system), the host's own path
    // needs none: a plain window then.
    if (s.window == nullptr && gl) {
      gl = false;
      s.window = make_window(0);
    }
    if (s.window == nullptr) {
      std::fprintf(stderr, "trilldax: cannot open the window: %s\n", SDL_GetError());
      return false;
    }
    std::string why_not_gpu = gl ? "" : "no GL";
    s.use_gpu = gl && window_host::choose_gpu(s.window, s.gpu, why_not_gpu);
    s.use_x11 = !s.use_gpu && window_host::open_x11_picture(s.x11, s.window);
    if (s.use_x11) {
      int width = 0;
      int height = 0;
      SDL_GetWindowSizeInPixels(s.window, &width, &height);
      // The server's word that it has taken a picture comes as an X event.
      if (window_host::fit_x11_image(width, height)) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    if (!s.use_gpu)
      window_host::say_picture_choice(
          s.use_x11 ? "the host's scaler into its own shared-memory image" : "the host's scaler into SDL's window surface",
          why_not_gpu);
    // A window that cannot be drawn into never appears (on Wayland a window
    // is shown only once it has a picture): say so rather than run on unseen.
    if (!s.use_gpu && !s.use_x11 && SDL_GetWindowSurface(s.window) == nullptr) {
      const char* why = SDL_GetError();
      const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
      std::fprintf(stderr, "trilldax: cannot draw into the window: SDL's %s driver gives it no surface%s%s%s\n",
                   SDL_GetCurrentVideoDriver(), why[0] != '\0' ? ": " : "", why,
                   hint != nullptr && !SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE)
                       ? " (SDL_FRAMEBUFFER_ACCELERATION is off, and this driver has no other surface)"
                       : "");
      SDL_DestroyWindow(s.window);
      s.window = nullptr;
      return false;
    }
    SDL_SetWindowMinimumSize(s.window, display::screen_width, display::screen_width * 3 / 4);
    SDL_StopTextInput();
    s.fullscreen = false;
    if (s.options.fullscreen) window_host::set_fullscreen(true);
  }
  // The picture is black until the first present.
  s.frame = nullptr;
  window_host::draw(true);
  if (!s.use_gpu && !s.use_x11 && !s.presenter.joinable()) s.presenter = std::thread(window_host::run_presenter);
  s.t0 = window_host::now_ns();
  return true;
}

void hide_picture() {
  auto& s = window_state();
  if (s.window == nullptr) return;
  window_host::stop_presenter();
  if (s.staging != nullptr) SDL_FreeSurface(s.staging);
  s.staging = nullptr;
  window_host::drop_gpu(s.gpu);
  s.use_gpu = false;
  window_host::close_x11_picture(s.x11);
  s.use_x11 = false;
  SDL_DestroyWindow(s.window);
  s.window = nullptr;
  s.surface = nullptr;
  s.surface_w = s.surface_h = -1;
  s.frame = nullptr;
  s.shown_valid = false;
}

void wait_retrace() {
  const auto& s = window_state();
  const std::int64_t deadline = display::retrace_deadline(window_host::now_ns() - s.t0);
  if (deadline < 0) return;
  const std::int64_t until = s.t0 + deadline;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(until / display::ns_per_second);
  ts.tv_nsec = static_cast<long>(until % display::ns_per_second);
  // A signal cuts the sleep short; the refresh still starts when it starts.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void present_frame(const std::uint8_t* frame, const std::uint8_t* dac) {
  auto& s = window_state();
  const std::int64_t begun = s.log_path.empty() ? 0 : window_host::now_ns();
  const std::int64_t work = s.log_path.empty() ? 0 : window_host::thread_cpu_ns();
  if (s.use_x11) {
    // The frame first: should the events ask for everything to be drawn
    // anew, this present is what is drawn.
    s.frame = frame;
    std::memcpy(s.dac, dac, sizeof s.dac);
    window_host::take_events();
    window_host::draw(false);
    if (!s.log_path.empty()) {
      // Taken when the server's word comes in; 0 if left out.
      s.present_log.push_back({begun, 0, window_host::thread_cpu_ns() - work});
      if (s.sent) s.awaited = s.present_log.size() - 1;
    }
    return;
  }
  if (!s.presenter.joinable()) {
    window_host::pump();
    s.frame = frame;
    std::memcpy(s.dac, dac, sizeof s.dac);
    window_host::draw(false);
    if (!s.log_path.empty())
      s.present_log.push_back({begun, window_host::now_ns(), window_host::thread_cpu_ns() - work});
    return;
  }
  window_host::pump_if_free();
  {
    const std::lock_guard<std::mutex> slot(s.slot_lock);
    std::memcpy(s.slot_frame, frame, sizeof s.slot_frame);
    std::memcpy(s.slot_dac, dac, sizeof s.slot_dac);
    s.slot_full = true;
    if (!s.log_path.empty()) {
      s.slot_present = s.present_log.size();
      s.present_log.push_back({begun, 0});
    }
  }
  s.slot_filled.notify_one();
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
