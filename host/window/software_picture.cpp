// The present of the host's own ways of drawing (software_picture.h).
#include "host/window/software_picture.h"

namespace window_host {
namespace {

// The window's parts around the picture: the black bars.
void add_bars(std::int32_t width, std::int32_t height, const rect& picture, std::vector<rect>& rects) {
  const std::int32_t right = picture.x + picture.w;
  const std::int32_t bottom = picture.y + picture.h;
  // Top and bottom bars span the full width and the side bars only the picture's height, so none
  // overlap. A 960 x 720 picture centred in a 1000 x 720 window leaves two side bars 20 wide; the
  // zero-height ones are dropped.
  for (const rect& r : {rect{0, 0, width, picture.y}, rect{0, bottom, width, height - bottom},
                        rect{0, picture.y, picture.x, picture.h}, rect{right, picture.y, width - right, picture.h}})
    if (r.w > 0 && r.h > 0) rects.push_back(r);
}

}  // namespace

bool software_picture::present(const std::uint8_t* frame, const std::uint8_t* dac, bool everything,
                               std::uint64_t number) {
  canvas c;
  switch (take_canvas(c)) {
    case turn::never:
      return false;
    case turn::not_now:
      // Kept until a canvas can be had, so a full redraw asked for meanwhile is not lost.
      redraw_ = redraw_ || everything;
      return true;
    case turn::draw:
      break;
  }
  everything = everything || redraw_ || c.fresh;
  redraw_ = false;
  // The stored size starts at -1 x -1, so the first drawn present builds the tables.
  if (c.fresh || c.width != width_ || c.height != height_) {
    parts_.resize(c.width, c.height);
    width_ = c.width;
    height_ = c.height;
    everything = true;
  }
  const rect area = parts_.picture();
  black_.clear();
  if (everything) add_bars(c.width, c.height, area, black_);
  if (frame == nullptr || c.image.pixels == nullptr || area.w <= 0 || area.h <= 0) {
    // The picture's area turns black below, so what was drawn there before no longer counts.
    parts_.forget();
    if (area.w > 0 && area.h > 0) black_.push_back(area);
  } else {
    std::uint32_t lut[256];
    build_lut(dac, c.pack, c.format, lut);
    parts_.draw(frame, lut, everything, c.layout, c.image);
  }
  // The lists go by reference and are refilled by the next present.
  send({black_, parts_.parts(), parts_.at(), everything, number});
  return true;
}

}  // namespace window_host
