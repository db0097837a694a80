// The window host's ways of drawing its picture, behind one interface.
//
// A picture shows the show's frames in the window: open() once for a window,
// present() for every frame (and once for the black picture before the
// first), close() before the window goes. The host holds one at a time, made
// by open_picture() below, the one place that knows them all and the one
// reader of TRILLDAX_PICTURE. In the order it tries them:
//   gpu_picture.cpp      where SDL's renderer is hardware-accelerated, the
//                        GPU scales the frame
//   x11_picture.cpp      otherwise, on X11 with shared memory, the host's own
//                        scaler (changed_parts.h) into an image of its own
//                        that the X server copies from; built only where
//                        Xlib is (CMake's check)
//   surface_picture.cpp  everywhere else (no shared memory, a 16-bit visual,
//                        Wayland) the host's scaler into SDL's window surface
//   gpu_picture.cpp      again, on any renderer, where neither of the host's
//                        own can draw (a 30-bit display)
// The X11 image and SDL's window surface are one software picture
// (software_picture.h), whose present is written once.
//
// Threads: a present must never wait for the display server, or a slow or
// stopped server would stop the show's frames and its music. A picture whose
// present may wait (a swap, a round trip: the GPU and SDL's surface) is
// wrapped in a presenter (presenter.cpp), which runs all its calls on a thread
// of its own and hands it only the latest frame. A picture that never waits
// (the X11 image: it leaves a picture out while the server is busy) runs on
// the show's thread as it is.
//
// Adding a fourth way of drawing:
//   1. a class derived from picture in a file of its own, with open, present
//      and close (next_taken and took_every_event where the defaults do
//      not fit), and a make_..._picture() for it declared below; on the
//      host's scaler, derived from software_picture instead, with its two
//      hooks in place of present;
//   2. its place in open_picture()'s order (picture.cpp), wrapped in a
//      presenter if its present may wait for the display server;
//   3. its file in CMakeLists.txt, behind a check if it needs a library that
//      not every platform has (as the X11 picture is);
//   4. a value of TRILLDAX_PICTURE that forces it, and the window tests
//      (tests/host/window/window.sh, x_server.sh) run with that value, as they run
//      for the others.
// window.cpp needs no change: it knows only this interface.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace window_host {

// The display server has taken a present's picture.
struct taken_picture {
  std::uint64_t present = 0;  // the number present() was given
  std::int64_t taken_ns = 0;  // when the host knew it, on CLOCK_MONOTONIC
  std::int64_t work_ns = 0;   // processor time spent on it off the show's thread
};

// The number of the black picture before the show's first present.
inline constexpr std::uint64_t no_present = ~std::uint64_t{0};

class picture {
 public:
  virtual ~picture() = default;

  // What the stderr line on the choice calls it ("the GPU").
  virtual std::string name() const = 0;

  // Sets it up for window. true: it draws there, and note says why it was
  // taken where that is worth saying (else empty); false: it cannot, and note
  // says why not. Either way close() is called before the window goes.
  virtual bool open(SDL_Window* window, std::string& note) = 0;

  // Draws frame (320 x 200 palette indices) through dac (256 x red, green,
  // blue, each 0..63), or black where frame is null, and sends it to the
  // display; both are read before it returns. everything: the whole window
  // anew, bars included (it was exposed or resized); otherwise only what
  // changed need be drawn. false: it can no longer draw into this window,
  // and the host takes SDL's window surface instead (open_surface_picture).
  virtual bool present(const std::uint8_t* frame, const std::uint8_t* dac, bool everything,
                       std::uint64_t number) = 0;

  virtual void close() = 0;

  // A present whose picture the server has taken since the last call; false
  // when there is none. The default knows none (the present log then shows
  // none taken).
  virtual bool next_taken(taken_picture&) { return false; }

  // Takes the picture's own events from the window system's queue, so that
  // SDL's pump, which is dearer, need not run for them. true: those were all
  // the events waiting; false: others wait, and SDL's pump must run (the
  // default: always).
  virtual bool took_every_event() { return false; }
};

// The ways of drawing, unopened. The GPU's takes only an accelerated
// renderer, or, given a reason for any (which its note then ends with),
// whatever renderer SDL gives, a software rasteriser too.
std::unique_ptr<picture> make_gpu_picture(const std::string& any_renderer_because);
std::unique_ptr<picture> make_surface_picture();
#if TRILLDAX_X11
std::unique_ptr<picture> make_x11_picture();
#endif
// picture, run on a thread of its own (presenter.cpp). video_lock is held
// around each of its calls, and by the show's thread around its own calls
// into SDL's video.
std::unique_ptr<picture> make_presenter(std::unique_ptr<picture> picture, std::mutex& video_lock);

// The window and its picture, both made by open_picture.
struct picture_window {
  SDL_Window* window = nullptr;
  std::unique_ptr<picture> chosen;  // the way of drawing
};

// Makes the window, with make_window(extra SDL_CreateWindow flags), and the
// first way of drawing that opens for it, as TRILLDAX_PICTURE asks:
//   host  the host's own scaler (the X11 image, else SDL's window surface)
//   gpu   SDL's renderer, whatever it is
//   auto  or unset: the GPU where it is accelerated, else the host's scaler,
//         else (a display that the host's scaler cannot draw on: 30 bits a
//         pixel) SDL's renderer, whatever it is
// With gpu or auto it says on stderr, in one line, which it took and why
// ("trilldax: picture by WHAT (WHY)"). On failure no window is left, one
// line on stderr says why, and chosen is null.
picture_window open_picture(SDL_Window* (*make_window)(Uint32 flags), std::mutex& video_lock);

// SDL's window surface on its presenter, for a window whose picture gave up
// (null, with one line on stderr, if that cannot draw either).
std::unique_ptr<picture> open_surface_picture(SDL_Window* window, std::mutex& video_lock);

}  // namespace window_host
