// What the window shows, and the parts of the picture that a present must
// draw anew: the host's own scaler (scale.h) redraws and sends only the parts
// of the picture whose colours changed since the last present, and the whole
// picture when everything is asked for (the window was exposed or resized),
// when nothing valid is shown, or when too much changed.
//
//   resize(w, h)   the scaler's tables for a window of w x h pixels; nothing
//                  valid is shown after it
//   forget()       what the window shows is no longer this present's to know
//                  (it was drawn black, or lost); no parts drawn
//   draw(frame, lut, everything, how, image)
//                  draws what this present changes into image, and keeps the
//                  frame as what is shown; parts() are then the window
//                  rectangles drawn, and at()[i] where part i lies in the
//                  image
//
// The change detection it runs on, below the class:
//   find_changes(...)   where a frame's colours differ from the last one
//                       shown, as runs of source pixels
//   change_rects(...)   the window rectangles those runs reach
//   pack_rects(...)     places for those rectangles in a small image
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
  void forget();

  // frame: 320 x 200 indices; lut: its colours, in the image's pixel format.
  void draw(const std::uint8_t* frame, const std::uint32_t lut[256], bool everything, layout how, const surface& image);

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

// Runs closer than this many unchanged source pixels are sent as one: fewer,
// larger rectangles for the display server.
inline constexpr std::int32_t merge_gap = 8;

// Fills runs with where frame through lut shows another colour than before
// through before_lut, row by row, left to right; returns the number of source
// pixels the runs cover.
std::int32_t find_changes(const std::uint8_t* before, const std::uint32_t before_lut[256], const std::uint8_t* frame,
                          const std::uint32_t lut[256], std::vector<source_run>& runs);

// The window rectangle each run's pixels reach (run_rect), one per run: what
// scale_changes draws and what goes to the display. The plan must have its
// reach tables.
void change_rects(const scale_plan& plan, const std::vector<source_run>& runs, std::vector<rect>& rects);

// Places rectangles of these sizes side by side, in rows of shelves, in an
// image of width x height pixels, so that a few compact rows of it hold them
// all; false when they do not fit.
bool pack_rects(const std::vector<rect>& rects, std::int32_t width, std::int32_t height, std::vector<point>& at);

}  // namespace window_host
