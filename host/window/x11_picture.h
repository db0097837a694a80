// The window host's picture on X11, without SDL's window surface: an image of
// our own in memory shared with the X server (MIT-SHM), sized to the
// picture, into which each present packs the parts of the picture that
// changed side by side (scale.h's pack_rects), and one copy request for each
// part to its place in the window.
//
// Why not SDL's window surface: that image is as large as the window, so the
// few thousand pixels that change in a frame lie in as many rows, far apart,
// of two window-sized images (SDL's, and the X server's screen), and at large
// sizes both processes spend their time waiting for memory rather than
// copying. Packed, the parts lie in a few compact rows that stay in the
// caches of both processes, and only the server's own screen is touched
// where the window is.
//
//   open_x11_picture(p, window)  for an SDL window on X11: true when the X
//                                server shares memory with us and the window's
//                                visual is 32 bits a pixel with byte-sized
//                                channels; false otherwise (no X11, a remote
//                                or old server, a 16-bit visual), and the host
//                                draws into SDL's window surface instead
//   size_x11_image(p, w, h)      (re)makes the image for a picture of w x h;
//                                false when the server cannot attach it
//   x11_pack(r, g, b, &p)        a colour as the image's pixel (a pack_fn)
//   fill_x11(p, rects)           fills window rectangles with black
//   send_x11(p, parts, at)       copies image rectangles at[i] (w x h of
//                                parts[i]) to window rectangles parts[i], then
//                                waits for the server to have taken them all,
//                                so the image may be drawn into again
//   close_x11_picture(p)         frees the image and the rest (before the
//                                window goes)
//
// Every call but open uses the display connection SDL made for the window,
// so the caller serialises them with SDL's own calls (the host's video lock).
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

#include "host/window/scale.h"

namespace window_host {

struct x11_picture {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int red_shift = 0;
  int green_shift = 0;
  int blue_shift = 0;

  XImage* image = nullptr;  // null until size_x11_image
  XShmSegmentInfo segment{};
  std::vector<XRectangle> bars;  // scratch for fill_x11
};

bool open_x11_picture(x11_picture& p, SDL_Window* window);
bool size_x11_image(x11_picture& p, std::int32_t width, std::int32_t height);
std::uint32_t x11_pack(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void* picture);
void fill_x11(x11_picture& p, const std::vector<rect>& rects);
void send_x11(x11_picture& p, const std::vector<rect>& parts, const std::vector<point>& at);
void close_x11_picture(x11_picture& p);

// The image's pixels and the bytes from one of its rows to the next.
inline std::uint8_t* x11_pixels(const x11_picture& p) { return reinterpret_cast<std::uint8_t*>(p.image->data); }
inline std::int32_t x11_pitch(const x11_picture& p) { return p.image->bytes_per_line; }

}  // namespace window_host
