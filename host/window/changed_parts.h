// What the window shows, and the parts of the picture that a present must
// draw anew: the host's own scaler (scale.h) redraws and sends only the parts
// of the picture whose colours changed since the last present, and the whole
// picture when everything is asked for (the window was exposed or resized),
// when nothing valid is shown, or when too much changed.
//
//   resize(w, h)   the scaler's tables for a window of w x h pixels; nothing
//                  valid is shown after it
//   forget()       what the window shows is no longer this present's to know
//                  (it was drawn black, or lost)
//   draw(frame, lut, everything, how, pixels, pitch)
//                  draws what this present changes into an image, and keeps
//                  the frame as what is shown; parts() are then the window
//                  rectangles drawn, and at()[i] where part i lies in the
//                  image
//
// Two kinds of image (layout):
//   in_window  the window's own pixels (SDL's window surface): each part
//              drawn at its own place
//   packed     an image of the picture's size (the X11 picture): the parts
//              side by side in a few compact rows, which the display server
//              copies each to its place; where they do not fit, the whole
//              picture
//
// Nothing here knows SDL or X11; the caller owns the image and sends the
// parts.
#pragma once

#include <cstdint>
#include <vector>

#include "display/vga.h"
#include "host/window/scale.h"

namespace window_host {

class changed_parts {
 public:
  enum class layout { in_window, packed };

  void resize(std::int32_t width, std::int32_t height);
  void forget() { shown_valid_ = false; }

  // frame: 320 x 200 indices; lut: its colours, in the image's pixel format.
  void draw(const std::uint8_t* frame, const std::uint32_t lut[256], bool everything, layout how, std::uint8_t* pixels,
            std::int32_t pitch);

  // Where the picture lies in the window (empty for a window too small).
  const rect& picture() const { return plan_.picture; }
  const std::vector<rect>& parts() const { return parts_; }
  const std::vector<point>& at() const { return at_; }

 private:
  // Whether this present needs only what changed since the last one drawn
  // (runs_ then holds it).
  bool only_changes(const std::uint8_t* frame, const std::uint32_t lut[256], bool everything);

  scale_plan plan_;
  // What the window shows, at source resolution (valid: the image holds
  // exactly it), and the colours it was drawn in.
  bool shown_valid_ = false;
  std::uint8_t shown_[display::frame_bytes] = {};
  std::uint32_t shown_lut_[256] = {};
  std::vector<source_run> runs_;
  std::vector<rect> parts_;
  std::vector<point> at_;
};

}  // namespace window_host
