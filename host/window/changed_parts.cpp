#include "host/window/changed_parts.h"

#include <cstring>

namespace window_host {
namespace {

// Where more than this share of the source pixels changed, the whole picture
// is redrawn and sent as one rectangle.
constexpr std::int32_t whole_picture_above = display::frame_bytes / 2;

}  // namespace

void changed_parts::resize(std::int32_t width, std::int32_t height) {
  plan_scaling(plan_, width, height);
  shown_valid_ = false;
}

bool changed_parts::only_changes(const std::uint8_t* frame, const std::uint32_t lut[256], bool everything) {
  // The reach tables exist only for a picture enlarged on both axes.
  return !everything && shown_valid_ && !plan_.row_reach.empty() &&
         find_changes(shown_, shown_lut_, frame, lut, runs_) <= whole_picture_above;
}

void changed_parts::draw(const std::uint8_t* frame, const std::uint32_t lut[256], bool everything, layout how,
                         std::uint8_t* pixels, std::int32_t pitch) {
  parts_.clear();
  at_.clear();
  const rect picture = plan_.picture;
  if (picture.w <= 0 || picture.h <= 0) {
    shown_valid_ = false;
    return;
  }
  bool partial = only_changes(frame, lut, everything);
  if (partial) {
    change_rects(plan_, runs_, parts_);
    if (how == layout::packed) {
      partial = pack_rects(parts_, picture.w, picture.h, at_);
    } else {
      for (const rect& r : parts_) at_.push_back({r.x, r.y});
    }
  }
  if (partial) {
    scale_changes(frame, lut, plan_, runs_, at_, pixels, pitch);
  } else {
    parts_.assign(1, picture);
    if (how == layout::packed) {
      scale_picture(frame, lut, plan_, pixels, pitch);
      at_.assign(1, point{0, 0});
    } else {
      scale_frame(frame, lut, plan_, pixels, pitch);
      at_.assign(1, point{picture.x, picture.y});
    }
  }
  std::memcpy(shown_, frame, sizeof shown_);
  std::memcpy(shown_lut_, lut, sizeof shown_lut_);
  shown_valid_ = true;
}

}  // namespace window_host
