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
//   send_x11(p, parts, at)       asks the server to copy image rectangles at[i]
//                                (w x h of parts[i]) to window rectangles
//                                parts[i], and goes on at once: the image is
//                                busy until the server says it has taken them
//   x11_taken(p, event)          whether this event is that word, for the last
//                                send (the image is then free again)
//   wait_x11(p)                  waits until the server has taken everything
//                                sent (before the image is drawn into or
//                                remade while it is busy)
//   close_x11_picture(p)         frees the image and the rest (before the
//                                window goes)
//
// The image is busy from a send until the server's completion event for its
// last request comes in with the window's other events (SDL passes it on as
// a window-system event); the host draws the next present only into a free
// image and otherwise leaves that picture out, as a busy server could not
// show it in time anyway. So a present never waits for the server: no round
// trip, and nobody is woken but the server.
//
// Every call but open uses the display connection SDL made for the window,
// on the thread that pumps SDL's events.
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
  int opcode = 0;               // the extension's major opcode
  int completion_type = 0;      // the extension's completion event
  bool busy = false;            // sent, not yet taken
  unsigned long last_request = 0;  // the serial of the last send's last request
  std::vector<XRectangle> bars;  // scratch for fill_x11
};

bool open_x11_picture(x11_picture& p, SDL_Window* window);
bool size_x11_image(x11_picture& p, std::int32_t width, std::int32_t height);
std::uint32_t x11_pack(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void* picture);
void fill_x11(x11_picture& p, const std::vector<rect>& rects);
void send_x11(x11_picture& p, const std::vector<rect>& parts, const std::vector<point>& at);
bool x11_taken(x11_picture& p, const XEvent& event);
void wait_x11(x11_picture& p);
void close_x11_picture(x11_picture& p);

// The image's pixels and the bytes from one of its rows to the next.
inline std::uint8_t* x11_pixels(const x11_picture& p) { return reinterpret_cast<std::uint8_t*>(p.image->data); }
inline std::int32_t x11_pitch(const x11_picture& p) { return p.image->bytes_per_line; }

}  // namespace window_host
