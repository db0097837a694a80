// The window host's picture scaler: the 320 x 200 indexed frame, through the
// DAC, into a 32-bit window surface, in the 4:3 shape of a CRT (each pixel 1.2
// times as tall as wide), centred, with black bars where the window's shape
// differs.
//
// The scaling is area sampling of the nearest-neighbour enlargement: every
// source pixel covers exactly dst/src output pixels on each axis, so no row or
// column looks thicker than another. Output pixels that lie wholly inside one
// source pixel take its colour unchanged (the integer part: plain
// replication); only the one output pixel that straddles a boundary between
// two source pixels is a blend of the two, weighted by how much of it each
// covers. Enlarged 3.6 times, as in a 960 x 720 window, a row is three or four
// replicated output rows plus at most one blended row at each edge.
//
//   fit_picture(w, h)           where the picture goes in a w x h window
//   plan_scaling(plan, w, h)    the tables for a window size (build_axis for
//                               each axis), made when the size changes, never
//                               per frame
//   build_lut(dac, format)      the 256 colours of this present, the DAC's six
//                               bits widened as (c << 2) | (c >> 4)
//   scale_frame(...)            the frame into the surface's picture rectangle
//   scale_picture(...)          the frame into an image of the picture's size
//   scale_changes(...)          only the window pixels that runs of changed
//                               source pixels reach, into the window surface
//                               or a packed image
//
// Most of the show's picture is black and stays black from one present to
// the next, and only a small share of its pixels change a frame, so a
// present redraws and sends only what changed: changed_parts.h finds the
// runs, their window rectangles and their places in a packed image, and
// calls these; docs/performance.md has the figures.
//
// The surface format is any 32-bit format whose channels are whole bytes (the
// blend works on the four bytes alike); the caller maps colours into it with
// build_lut's pack function. Nothing here knows SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace window_host {

struct rect {
  std::int32_t x, y, w, h;
};

// A place in an image or a window: where a rectangle's top-left pixel goes.
struct point {
  std::int32_t x, y;
};

// 32-bit pixels in rows, where the scaler draws: a window's own pixels, or an
// image of the host's own.
struct surface {
  std::uint8_t* pixels = nullptr;  // the top-left pixel
  std::int32_t pitch = 0;          // bytes from one row to the next

  std::uint8_t* at(std::int32_t x, std::int32_t y) const {
    return pixels + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * 4;
  }
};

// The largest 4:3 rectangle inside a width x height window, centred. Sizes
// below one pixel give an empty rectangle.
rect fit_picture(std::int32_t width, std::int32_t height);

// One output pixel of an axis: the source pixel it starts in, and the weight
// (0..256, 256 = wholly inside) of that pixel; the rest, 256 - weight, belongs
// to source pixel + 1.
struct tap {
  std::uint16_t source;
  std::uint16_t weight;
};
inline constexpr std::uint16_t full_weight = 256;

// Fills out[0 .. dst-1] for an axis of src source pixels shown as dst output
// pixels (src >= 1, dst >= 1, both at most 65535). A weight below 256 always
// has a source pixel + 1 inside the axis. When dst < src (a window smaller
// than the picture) a pixel covers more than two source pixels; it then
// samples the first two, a plain reduction that stays in bounds.
void build_axis(std::int32_t src, std::int32_t dst, std::span<tap> out);

// red, green, blue (0..255) -> a 32-bit pixel of the surface.
using pack_fn = std::uint32_t (*)(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void* format);

// The plain XRGB8888 layout (red in bits 16..23), a pack_fn.
inline std::uint32_t pack_xrgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void*) {
  return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
}

// dac: 256 x (r, g, b), each 0..63.
void build_lut(const std::uint8_t* dac, pack_fn pack, const void* format, std::uint32_t lut[256]);

// Blend of two 32-bit pixels, byte by byte: weight/256 of a, the rest of b.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t rest = full_weight - weight;
  const std::uint32_t lo = ((a & 0x00ff00ffu) * weight + (b & 0x00ff00ffu) * rest) >> 8;
  const std::uint32_t hi = ((a >> 8) & 0x00ff00ffu) * weight + ((b >> 8) & 0x00ff00ffu) * rest;
  return (lo & 0x00ff00ffu) | (hi & 0xff00ff00u);
}

// Everything scale_frame needs for one window size, made by plan_scaling
// when the size changes: where the picture goes, the tables of both axes, the
// output columns that blend two source columns, and two scratch rows.
// A source column's share of an enlarged row: the output columns wholly
// inside it, and the weight of its part of the boundary column after it (256:
// there is none).
struct run {
  std::uint16_t whole;
  std::uint16_t edge;
};

// Room after each scratch row for the stores that run past its end.
inline constexpr std::size_t scratch_slack = 4;

// The window pixels of an axis that one source pixel reaches: [first, end),
// the blended ones at either side included.
struct reach {
  std::int32_t first = 0;
  std::int32_t end = 0;
};

struct scale_plan {
  rect picture{0, 0, 0, 0};
  std::vector<tap> columns;  // picture.w entries, 320 -> picture.w
  std::vector<tap> rows;     // picture.h entries, 200 -> picture.h
  std::vector<run> runs;     // 320 entries when picture.w >= 320, else none
  std::int32_t longest_run = 0;
  std::vector<std::uint32_t> scratch;  // two rows of picture.w + scratch_slack pixels
  // When the picture is enlarged on both axes (the window is at least
  // 320 x 200; the host keeps it so): what each source column and row
  // reaches. Empty otherwise, and scale_changes is not for such a plan.
  std::vector<reach> column_reach;  // 320 entries
  std::vector<reach> row_reach;     // 200 entries
};

void plan_scaling(scale_plan& plan, std::int32_t width, std::int32_t height);

// Draws frame (320 x 200 indices) through lut into the plan's picture
// rectangle of window, a surface of the planned size. Pixels outside the
// rectangle are not touched.
void scale_frame(const std::uint8_t* frame, const std::uint32_t lut[256], scale_plan& plan, const surface& window);

// As scale_frame, into an image of the picture's own size: the picture's
// top-left pixel at the image's.
void scale_picture(const std::uint8_t* frame, const std::uint32_t lut[256], scale_plan& plan, const surface& image);

// Columns first..last of source row `row` changed colour (changed_parts.h
// finds them).
struct source_run {
  std::uint16_t row;
  std::uint16_t first;
  std::uint16_t last;
};

// The window rectangle a run's pixels reach, blended edges included, in
// window coordinates. The plan must have its reach tables.
rect run_rect(const scale_plan& plan, const source_run& run);

// Draws, as scale_frame would, the pixels of each run's rectangle (run_rect)
// into image, the top-left pixel of run i's at at[i]: the rectangles' own
// corners to draw into the window surface itself, or places in an image of
// their own.
void scale_changes(const std::uint8_t* frame, const std::uint32_t lut[256], const scale_plan& plan,
                   const std::vector<source_run>& runs, const std::vector<point>& at, const surface& image);

}  // namespace window_host
