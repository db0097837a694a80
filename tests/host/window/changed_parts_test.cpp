// The changed-parts object: through a run of presents, the parts it draws,
// each copied to its place in the window as the display server copies them,
// always leave the window showing exactly the latest frame, in both layouts;
// and a small change sends only small parts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/vga.h"
#include "host/window/changed_parts.h"

namespace {

using namespace window_host;

using frame_t = std::vector<std::uint8_t>;

// An asymmetric frame (no two neighbours alike, no symmetry).
frame_t asymmetric_frame() {
  frame_t frame(display::frame_bytes);
  for (int y = 0; y < display::screen_height; y++)
    for (int x = 0; x < display::screen_width; x++)
      frame[static_cast<std::size_t>(y * display::screen_width + x)] =
          static_cast<std::uint8_t>((x * 7 + y * 31 + (x * y) / 5) & 0xff);
  return frame;
}

struct palette {
  std::uint32_t lut[256];
  explicit palette(std::uint32_t seed) {
    for (std::uint32_t i = 0; i < 256; i++) lut[i] = (i * 0x010307u + seed) & 0xffffffu;
  }
};

// A window of the given size and the image the object draws into: the
// window's own pixels (in_window) or an image of the picture's size with a
// padded pitch (packed).
struct screen {
  std::int32_t w, h, pitch;  // pitch in pixels
  std::vector<std::uint32_t> window;
  std::vector<std::uint32_t> image;
  changed_parts::layout how;

  screen(std::int32_t width, std::int32_t height, changed_parts::layout layout, const rect& picture)
      : w(width), h(height), how(layout) {
    pitch = how == changed_parts::layout::in_window ? w : picture.w + 5;
    window.assign(static_cast<std::size_t>(w) * h, 0);
    image.assign(static_cast<std::size_t>(pitch) * (how == changed_parts::layout::in_window ? h : picture.h), 0);
  }
  std::uint8_t* pixels() { return reinterpret_cast<std::uint8_t*>(image.data()); }
  // What the display server does with the parts: each copied from the image
  // to its place in the window, and nothing else.
  void send(const changed_parts& parts) {
    for (std::size_t k = 0; k < parts.parts().size(); k++) {
      const rect& q = parts.parts()[k];
      const point& from = parts.at()[k];
      for (std::int32_t y = 0; y < q.h; y++)
        for (std::int32_t x = 0; x < q.w; x++)
          window[static_cast<std::size_t>((q.y + y) * w + q.x + x)] =
              image[static_cast<std::size_t>((from.y + y) * pitch + from.x + x)];
    }
  }
};

// The window as it should be: frame drawn whole, bars black.
std::vector<std::uint32_t> expected(const frame_t& frame, const std::uint32_t lut[256], std::int32_t w, std::int32_t h) {
  scale_plan plan;
  plan_scaling(plan, w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
  scale_frame(frame.data(), lut, plan, reinterpret_cast<std::uint8_t*>(out.data()), w * 4);
  return out;
}

std::int64_t area(const changed_parts& parts) {
  std::int64_t sum = 0;
  for (const rect& q : parts.parts()) sum += static_cast<std::int64_t>(q.w) * q.h;
  return sum;
}

TEST(ChangedParts, EveryPresentLeavesTheWindowShowingTheLatestFrame) {
  const frame_t first = asymmetric_frame();
  frame_t moved = first;  // a few pixels changed: corners, a run, a lone pixel
  for (const int at : {0, 319, 199 * 320, 199 * 320 + 319, 100 * 320 + 10, 100 * 320 + 11, 100 * 320 + 40, 57 * 320 + 3})
    moved[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(moved[static_cast<std::size_t>(at)] + 1);
  const palette colours(0x102030u);
  palette recoloured = colours;  // one entry that many pixels show, a new colour
  recoloured.lut[first[5 * 320 + 5]] ^= 0x00ff00u;
  const palette all_new(0x405060u);  // every colour new: more than half the picture changes

  struct size {
    std::int32_t w, h;
  };
  for (const size s : {size{960, 720}, size{1200, 600}, size{3840, 2160}}) {
    for (const auto how : {changed_parts::layout::in_window, changed_parts::layout::packed}) {
      const char* name = how == changed_parts::layout::packed ? "packed" : "in the window";
      changed_parts parts;
      parts.resize(s.w, s.h);
      screen out(s.w, s.h, how, parts.picture());
      const std::int64_t whole = static_cast<std::int64_t>(parts.picture().w) * parts.picture().h;
      struct step {
        const frame_t* frame;
        const std::uint32_t* lut;
        bool everything;
        bool forget_first;
        bool small;  // only small parts may be drawn
      };
      const step steps[] = {
          {&first, colours.lut, false, false, false},     // nothing shown yet: whole
          {&moved, colours.lut, false, false, true},      // a few pixels
          {&moved, colours.lut, false, false, true},      // nothing changed
          {&first, recoloured.lut, false, false, false},  // pixels back, and a colour changed
          {&first, all_new.lut, false, false, false},     // too much changed: whole
          {&moved, all_new.lut, true, false, false},      // everything asked for
          {&first, all_new.lut, false, true, false},      // shown forgotten: whole
          {&moved, all_new.lut, false, false, true},
      };
      int n = 0;
      for (const step& st : steps) {
        if (st.forget_first) parts.forget();
        parts.draw(st.frame->data(), st.lut, st.everything, how, out.pixels(), out.pitch * 4);
        out.send(parts);
        EXPECT_EQ(out.window, expected(*st.frame, st.lut, s.w, s.h)) << s.w << "x" << s.h << " " << name << ", step " << n;
        if (st.small) {
          EXPECT_LT(area(parts) * 20, whole) << s.w << "x" << s.h << " " << name << ", step " << n;
        }
        n++;
      }
      // Nothing changed: nothing to send.
      parts.draw(moved.data(), all_new.lut, false, how, out.pixels(), out.pitch * 4);
      EXPECT_TRUE(parts.parts().empty());
      // A new size: all of it anew.
      parts.resize(s.w / 2, s.h / 2);
      screen half(s.w / 2, s.h / 2, how, parts.picture());
      parts.draw(moved.data(), all_new.lut, false, how, half.pixels(), half.pitch * 4);
      half.send(parts);
      EXPECT_EQ(half.window, expected(moved, all_new.lut, s.w / 2, s.h / 2)) << s.w << "x" << s.h << " " << name;
    }
  }
}

}  // namespace
