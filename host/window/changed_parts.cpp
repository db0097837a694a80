#include "host/window/changed_parts.h"

#include <algorithm>
#include <bit>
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

void changed_parts::forget() {
  shown_valid_ = false;
  parts_.clear();
  at_.clear();
}

bool changed_parts::only_changes(const std::uint8_t* frame, const std::uint32_t lut[256], bool everything) {
  // The reach tables exist only for a picture enlarged on both axes.
  return !everything && shown_valid_ && !plan_.row_reach.empty() &&
         find_changes(shown_, shown_lut_, frame, lut, runs_) <= whole_picture_above;
}

void changed_parts::draw(const std::uint8_t* frame, const std::uint32_t lut[256], bool everything, layout how,
                         const surface& image) {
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
    scale_changes(frame, lut, plan_, runs_, at_, image);
  } else {
    parts_.assign(1, picture);
    if (how == layout::packed) {
      scale_picture(frame, lut, plan_, image);
      at_.assign(1, point{0, 0});
    } else {
      scale_frame(frame, lut, plan_, image);
      at_.assign(1, point{picture.x, picture.y});
    }
  }
  std::memcpy(shown_, frame, sizeof shown_);
  std::memcpy(shown_lut_, lut, sizeof shown_lut_);
  shown_valid_ = true;
}

// The change detection.

namespace {

std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

std::int32_t find_changes(const std::uint8_t* before, const std::uint32_t before_lut[256], const std::uint8_t* frame,
                          const std::uint32_t lut[256], std::vector<source_run>& runs) {
  runs.clear();
  std::int32_t covered = 0;
  // The indices whose colour changed. While none did, only the indices that
  // differ can be changes: the frame is compared eight pixels a word, and
  // only a word's differing bytes are looked up. Otherwise a pixel whose
  // index stayed changed only if its colour did.
  bool recoloured[256];
  bool any_recoloured = false;
  for (int i = 0; i < 256; i++) {
    recoloured[i] = before_lut[i] != lut[i];
    any_recoloured = any_recoloured || recoloured[i];
  }
  static_assert(display::screen_width % 8 == 0);
  for (std::int32_t y = 0; y < display::screen_height; y++) {
    const std::uint8_t* was = before + y * display::screen_width;
    const std::uint8_t* now = frame + y * display::screen_width;
    std::int32_t first = -1;
    std::int32_t last = -1;
    const auto close_run = [&] {
      runs.push_back({static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)});
      covered += last - first + 1;
    };
    const auto pixel_changed = [&](std::int32_t x) {
      if (first >= 0 && x - last > merge_gap) {
        close_run();
        first = -1;
      }
      if (first < 0) first = x;
      last = x;
    };
    for (std::int32_t x = 0; x < display::screen_width; x += 8) {
      std::uint64_t differ = word_at(was + x) ^ word_at(now + x);
      if (any_recoloured) {
        // An equal index may show a new colour.
        bool keeps_colours = differ == 0;
        for (std::int32_t i = 0; i < 8 && keeps_colours; i++) keeps_colours = !recoloured[now[x + i]];
        if (keeps_colours) continue;
        for (std::int32_t i = 0; i < 8; i++) {
          const std::int32_t at = x + i;
          if (was[at] == now[at] ? recoloured[now[at]] : before_lut[was[at]] != lut[now[at]]) pixel_changed(at);
        }
        continue;
      }
      // Only the bytes that differ, lowest address first.
      while (differ != 0) {
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ) : 63 - std::countl_zero(differ);
        const std::int32_t i = std::endian::native == std::endian::little ? bit / 8 : 7 - bit / 8;
        differ &= ~(std::uint64_t{0xff} << (bit / 8 * 8));
        const std::int32_t at = x + i;
        if (before_lut[was[at]] != lut[now[at]]) pixel_changed(at);
      }
    }
    if (first >= 0) close_run();
  }
  return covered;
}

void change_rects(const scale_plan& plan, const std::vector<source_run>& runs, std::vector<rect>& rects) {
  rects.clear();
  for (const source_run& run : runs) rects.push_back(run_rect(plan, run));
}

bool pack_rects(const std::vector<rect>& rects, std::int32_t width, std::int32_t height, std::vector<point>& at) {
  at.clear();
  std::int32_t x = 0;
  std::int32_t shelf = 0;         // the top row of the shelf being filled
  std::int32_t shelf_height = 0;  // its tallest rectangle so far
  for (const rect& r : rects) {
    if (r.w > width) return false;
    if (x + r.w > width) {
      shelf += shelf_height;
      x = 0;
      shelf_height = 0;
    }
    if (shelf + r.h > height) return false;
    at.push_back({x, shelf});
    x += r.w;
    shelf_height = std::max(shelf_height, r.h);
  }
  return true;
}

}  // namespace window_host
