// The host's own ways of drawing (picture.h) on its scaler: the X11 image
// (x11_picture.cpp) and SDL's window surface (surface_picture.cpp). Their
// present is written once, here: the window's size and the scaler's tables
// for it, the black bars around the picture, the colours of the DAC in the
// way's own pixel format, and the picture's changed parts drawn
// (changed_parts.h). A way supplies two hooks:
//
//   take_canvas(c)   where it draws: the window's size, the image this
//                    present draws into (the window's own pixels, or an
//                    image of the picture's size whose parts the display
//                    server copies each to its place), how it packs a
//                    colour; or that it cannot draw now (the server still
//                    holds the image, the window is minimised), or no
//                    longer (present() then returns false)
//   send(...)        how it sends: the window rectangles to fill with
//                    black, and those drawn (part i of the image at at[i]),
//                    or the whole window anew
#pragma once

#include <cstdint>
#include <vector>

#include "host/window/changed_parts.h"
#include "host/window/picture.h"
#include "host/window/scale.h"

namespace window_host {

class software_picture : public picture {
 public:
  bool present(const std::uint8_t* frame, const std::uint8_t* dac, bool everything, std::uint64_t number) final;

 protected:
  // Where a present draws.
  struct canvas {
    std::int32_t width = 0;  // the window, in pixels
    std::int32_t height = 0;
    // The image: the window's own pixels (layout in_window) or one of the
    // picture's size (packed). No pixels: it can show only black.
    surface image{};
    changed_parts::layout layout = changed_parts::layout::in_window;
    pack_fn pack = pack_xrgb;  // a colour in the image's pixel format
    const void* format = nullptr;
    bool fresh = false;  // new since the last present: nothing of it is known
  };
  enum class turn { draw, not_now, never };
  virtual turn take_canvas(canvas& c) = 0;

  // What a present sends: the window rectangles filled with black, the
  // rectangles drawn (parts[i] from the image at at[i]), and whether the
  // whole window is new (exposed, resized, or a fresh canvas), which a way
  // may then send whole. number: the present's, for the taken picture.
  struct sending {
    const std::vector<rect>& black;
    const std::vector<rect>& parts;
    const std::vector<point>& at;
    bool everything;
    std::uint64_t number;
  };
  virtual void send(const sending& s) = 0;

 private:
  changed_parts parts_;
  std::int32_t width_ = -1;  // the window size the scaler's tables are for
  std::int32_t height_ = -1;
  bool redraw_ = false;  // everything asked for while the canvas could not be had
  std::vector<rect> black_;
};

}  // namespace window_host
