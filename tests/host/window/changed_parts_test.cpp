// The changed-parts object: through a run of presents, the parts it draws,
// each copied to its place in the window as the display server copies them,
// always leave the window showing exactly the latest frame, in both layouts;
// and a small change sends only small parts. And the change detection it
// runs on: the runs of changed source pixels, their window rectangles drawn
// over the frame before (in place and packed), and their places packed in an
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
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
  scale_frame(frame.data(), lut, plan, {reinterpret_cast<std::uint8_t*>(out.data()), w * 4});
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
        parts.draw(st.frame->data(), st.lut, st.everything, how, {out.pixels(), out.pitch * 4});
        out.send(parts);
        EXPECT_EQ(out.window, expected(*st.frame, st.lut, s.w, s.h)) << s.w << "x" << s.h << " " << name << ", step " << n;
        if (st.small) {
          EXPECT_LT(area(parts) * 20, whole) << s.w << "x" << s.h << " " << name << ", step " << n;
        }
        n++;
      }
      // Nothing changed: nothing to send.
      parts.draw(moved.data(), all_new.lut, false, how, {out.pixels(), out.pitch * 4});
      EXPECT_TRUE(parts.parts().empty());
      // A new size: all of it anew.
      parts.resize(s.w / 2, s.h / 2);
      screen half(s.w / 2, s.h / 2, how, parts.picture());
      parts.draw(moved.data(), all_new.lut, false, how, {half.pixels(), half.pitch * 4});
      half.send(parts);
      EXPECT_EQ(half.window, expected(moved, all_new.lut, s.w / 2, s.h / 2)) << s.w << "x" << s.h << " " << name;
    }
  }
}

// The asymmetric frame and a palette of 256 colours, for the change
// detection's own cases.
struct fixture {
  frame_t frame = asymmetric_frame();
  std::uint32_t lut[256];
  fixture() {
    const palette colours(0x102030u);
    std::copy(std::begin(colours.lut), std::end(colours.lut), lut);
  }
};

// Changes of a frame against the fixture: each pixel given another index.
struct change {
  std::int32_t x, y;
};
frame_t changed(const fixture& f, std::initializer_list<change> pixels) {
  frame_t out = f.frame;
  for (const change& c : pixels) {
    std::uint8_t& p = out[static_cast<std::size_t>(c.y * display::screen_width + c.x)];
    p = static_cast<std::uint8_t>(p ^ 0x55);
  }
  return out;
}

TEST(FindChanges, RunsPerRowMergedAcrossSmallGaps) {
  const fixture f;
  const frame_t after =
      changed(f, {{0, 0}, {50, 7}, {50 + merge_gap, 7}, {100, 7}, {100 + merge_gap + 1, 7}, {319, 199}});
  std::vector<source_run> runs;
  EXPECT_EQ(find_changes(f.frame.data(), f.lut, after.data(), f.lut, runs), 1 + (merge_gap + 1) + 1 + 1 + 1);
  const std::vector<std::array<int, 3>> expected = {
      {0, 0, 0}, {7, 50, 50 + merge_gap}, {7, 100, 100}, {7, 100 + merge_gap + 1, 100 + merge_gap + 1}, {199, 319, 319}};
  ASSERT_EQ(runs.size(), expected.size());
  for (std::size_t i = 0; i < runs.size(); i++) {
    EXPECT_EQ(runs[i].row, expected[i][0]) << i;
    EXPECT_EQ(runs[i].first, expected[i][1]) << i;
    EXPECT_EQ(runs[i].last, expected[i][2]) << i;
  }
  // The same frame through the same colours: nothing.
  EXPECT_EQ(find_changes(f.frame.data(), f.lut, f.frame.data(), f.lut, runs), 0);
  EXPECT_TRUE(runs.empty());
  // Another index of the same colour is no change; a palette entry that
  // changes is a change of every pixel of that index.
  std::uint32_t lut[256];
  std::copy(std::begin(f.lut), std::end(f.lut), lut);
  const std::uint8_t index = f.frame[5 * display::screen_width + 9];
  lut[index] ^= 0x010000u;
  std::int32_t pixels_of_index = 0;
  for (std::uint8_t p : f.frame) pixels_of_index += p == index;
  EXPECT_GE(find_changes(f.frame.data(), f.lut, f.frame.data(), lut, runs), pixels_of_index);
  bool found = false;
  for (const source_run& r : runs) found = found || (r.row == 5 && r.first <= 9 && r.last >= 9);
  EXPECT_TRUE(found);
}

TEST(ScaleChanges, AFrameDrawnOverItsPredecessorIsTheWholeFrameAndTheRectanglesHoldEveryChange) {
  const fixture f;
  // Corners, a run, two runs of one row, a lone pixel beside a row boundary,
  // and a palette entry that changes colour.
  const std::vector<std::uint8_t> after = changed(
      f, {{0, 0}, {319, 0}, {0, 199}, {319, 199}, {10, 100}, {11, 100}, {40, 100}, {3, 57}, {300, 57}, {160, 101}});
  std::uint32_t lut[256];
  std::copy(std::begin(f.lut), std::end(f.lut), lut);
  lut[200] = 0x123456u;
  struct row {
    std::int32_t w, h, pitch_pixels;
  };
  // Enlarged 3 x 3.6 (the default), letterboxed with a padded pitch, a large
  // odd factor, 4K fullscreen, the smallest window the host allows.
  const row rows[] = {{960, 720, 960}, {1200, 600, 1216}, {1650, 1238, 1650}, {3840, 2160, 3840}, {320, 240, 320}};
  std::vector<source_run> runs;
  find_changes(f.frame.data(), f.lut, after.data(), lut, runs);
  for (const row& r : rows) {
    scale_plan plan;
    plan_scaling(plan, r.w, r.h);
    const std::size_t size = static_cast<std::size_t>(r.pitch_pixels) * r.h;
    const std::int32_t pitch = r.pitch_pixels * 4;
    std::vector<std::uint32_t> before_whole(size, 0), after_whole(size, 0);
    scale_frame(f.frame.data(), f.lut, plan, {reinterpret_cast<std::uint8_t*>(before_whole.data()), pitch});
    scale_frame(after.data(), lut, plan, {reinterpret_cast<std::uint8_t*>(after_whole.data()), pitch});
    std::vector<rect> rects;
    change_rects(plan, runs, rects);
    ASSERT_EQ(rects.size(), runs.size());
    for (const rect& q : rects) {
      ASSERT_GE(q.x, plan.picture.x);
      ASSERT_GE(q.y, plan.picture.y);
      ASSERT_LE(q.x + q.w, plan.picture.x + plan.picture.w);
      ASSERT_LE(q.y + q.h, plan.picture.y + plan.picture.h);
    }
    // Drawn in place, into the window surface.
    std::vector<point> corners;
    for (const rect& q : rects) corners.push_back({q.x, q.y});
    std::vector<std::uint32_t> surface = before_whole;
    scale_changes(after.data(), lut, plan, runs, corners, {reinterpret_cast<std::uint8_t*>(surface.data()), pitch});
    // Drawn packed into an image of the picture's size, then each part copied
    // to its place, as the X server does: a part that another overwrote in
    // the packed image shows here.
    std::vector<point> at;
    ASSERT_TRUE(pack_rects(rects, plan.picture.w, plan.picture.h, at));
    const std::int32_t packed_pitch = plan.picture.w + 3;
    std::vector<std::uint32_t> packed(static_cast<std::size_t>(packed_pitch) * plan.picture.h, 0);
    scale_changes(after.data(), lut, plan, runs, at,
                  {reinterpret_cast<std::uint8_t*>(packed.data()), packed_pitch * 4});
    std::vector<std::uint32_t> copied = before_whole;
    for (std::size_t k = 0; k < rects.size(); k++) {
      const rect& q = rects[k];
      ASSERT_LE(at[k].x + q.w, plan.picture.w);
      ASSERT_LE(at[k].y + q.h, plan.picture.h);
      for (std::int32_t y = 0; y < q.h; y++)
        for (std::int32_t x = 0; x < q.w; x++)
          copied[static_cast<std::size_t>((q.y + y) * r.pitch_pixels + q.x + x)] =
              packed[static_cast<std::size_t>((at[k].y + y) * packed_pitch + at[k].x + x)];
    }
    std::int32_t wrong = 0, wrong_packed = 0, unsent = 0;
    for (std::int32_t y = 0; y < r.h; y++) {
      for (std::int32_t x = 0; x < r.pitch_pixels; x++) {
        const std::size_t i = static_cast<std::size_t>(y * r.pitch_pixels + x);
        if (surface[i] != after_whole[i]) wrong++;
        if (copied[i] != after_whole[i]) wrong_packed++;
        if (before_whole[i] == after_whole[i]) continue;
        bool sent = false;
        for (const rect& q : rects) sent = sent || (x >= q.x && x < q.x + q.w && y >= q.y && y < q.y + q.h);
        if (!sent) unsent++;
      }
    }
    EXPECT_EQ(wrong_packed, 0) << r.w << "x" << r.h << ": packed";
    EXPECT_EQ(wrong, 0) << r.w << "x" << r.h;
    EXPECT_EQ(unsent, 0) << r.w << "x" << r.h << ": changed pixels outside every rectangle";
  }
}

TEST(PackRects, ShelvesSideBySideAndSaysWhenTheyDoNotFit) {
  std::vector<point> at;
  // Three fit on the first shelf, the fourth starts the next one below the
  // tallest of them.
  ASSERT_TRUE(pack_rects({{0, 0, 40, 5}, {0, 0, 30, 7}, {0, 0, 30, 4}, {0, 0, 50, 5}}, 100, 12, at));
  const std::vector<std::array<int, 2>> expected = {{0, 0}, {40, 0}, {70, 0}, {0, 7}};
  ASSERT_EQ(at.size(), expected.size());
  for (std::size_t i = 0; i < at.size(); i++) {
    EXPECT_EQ(at[i].x, expected[i][0]) << i;
    EXPECT_EQ(at[i].y, expected[i][1]) << i;
  }
  EXPECT_FALSE(pack_rects({{0, 0, 101, 1}}, 100, 12, at)) << "wider than the image";
  EXPECT_FALSE(pack_rects({{0, 0, 60, 7}, {0, 0, 60, 6}}, 100, 12, at)) << "the second shelf runs out of rows";
  EXPECT_TRUE(pack_rects({}, 100, 12, at));
  EXPECT_TRUE(at.empty());
}

}  // namespace
