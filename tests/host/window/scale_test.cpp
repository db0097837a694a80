// The window host's picture scaler: the 4:3 letterbox, the axis tables that
// keep every source row and column the same thickness, the DAC widening, and
// whole frames against a direct reference, on an asymmetric fixture so a
// flip, a transpose or an off-by-one row cannot hide.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/vga.h"
#include "host/window/scale.h"

namespace {

using namespace window_host;

TEST(FitPicture, LetterboxesTheFourThreeShape) {
  struct row {
    std::int32_t w, h;
    rect expected;
  };
  const row rows[] = {
      {960, 720, {0, 0, 960, 720}},      // the default window: no bars
      {1200, 600, {200, 0, 800, 600}},   // wide: bars left and right
      {960, 1000, {0, 140, 960, 720}},   // tall: bars above and below
      {321, 240, {0, 0, 320, 240}},      // odd width: the spare column on the right
      {320, 240, {0, 0, 320, 240}},      // the smallest window the host allows
      {1, 1, {0, 0, 1, 1}},
      {0, 600, {0, 0, 0, 0}},
      {600, 0, {0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    const rect got = fit_picture(r.w, r.h);
    EXPECT_EQ(got.x, r.expected.x) << r.w << "x" << r.h;
    EXPECT_EQ(got.y, r.expected.y) << r.w << "x" << r.h;
    EXPECT_EQ(got.w, r.expected.w) << r.w << "x" << r.h;
    EXPECT_EQ(got.h, r.expected.h) << r.w << "x" << r.h;
  }
}

TEST(FitPicture, AlwaysInsideCentredAndFourThree) {
  for (std::int32_t w = 1; w <= 2000; w += 37) {
    for (std::int32_t h = 1; h <= 1600; h += 29) {
      const rect p = fit_picture(w, h);
      ASSERT_GE(p.x, 0);
      ASSERT_GE(p.y, 0);
      ASSERT_LE(p.x + p.w, w);
      ASSERT_LE(p.y + p.h, h);
      ASSERT_TRUE(p.w == w || p.h == h) << w << "x" << h;                // fills one way
      ASSERT_LE(std::abs((w - p.w - p.x) - p.x), 1) << w << "x" << h;   // centred
      ASSERT_LE(std::abs((h - p.h - p.y) - p.y), 1) << w << "x" << h;
      ASSERT_LE(std::abs(p.w * 3 - p.h * 4), 4) << w << "x" << h;       // 4:3 to the pixel
    }
  }
}

TEST(BuildAxis, EverySourcePixelGetsTheSameThickness) {
  struct row {
    std::int32_t src, dst;
  };
  // 3.6 and 3 (the default window), 2.5, just above 1, 1, a large odd factor.
  const row rows[] = {{200, 720}, {320, 960}, {320, 800}, {200, 600}, {320, 321}, {200, 200}, {200, 1437}};
  for (const row& r : rows) {
    std::vector<tap> taps(static_cast<std::size_t>(r.dst));
    build_axis(r.src, r.dst, taps);
    std::vector<double> coverage(static_cast<std::size_t>(r.src), 0.0);
    std::int32_t previous = 0;
    for (const tap& t : taps) {
      ASSERT_LT(t.source, r.src);
      ASSERT_GE(t.source, previous);  // rising
      ASSERT_LE(t.weight, full_weight);
      if (t.weight < full_weight) {
        ASSERT_LT(t.source + 1, r.src);
      }
      coverage[t.source] += t.weight / 256.0;
      if (t.weight < full_weight) coverage[t.source + 1] += (full_weight - t.weight) / 256.0;
      previous = t.source;
    }
    EXPECT_EQ(taps.front().source, 0);
    EXPECT_EQ(taps.back().source, r.src - 1);
    const double factor = static_cast<double>(r.dst) / r.src;
    for (std::int32_t s = 0; s < r.src; s++)
      ASSERT_NEAR(coverage[s], factor, 2.0 / 256) << r.src << "->" << r.dst << " pixel " << s;
  }
}

TEST(BuildAxis, IntegerFactorsArePlainReplication) {
  for (std::int32_t factor : {1, 2, 3, 5}) {
    std::vector<tap> taps(static_cast<std::size_t>(200 * factor));
    build_axis(200, 200 * factor, taps);
    for (std::size_t i = 0; i < taps.size(); i++) {
      ASSERT_EQ(taps[i].source, i / factor);
      ASSERT_EQ(taps[i].weight, full_weight);
    }
  }
}

TEST(BuildAxis, SmallerThanTheSourceStaysInBounds) {
  std::vector<tap> taps(150);
  build_axis(200, 150, taps);
  for (const tap& t : taps) {
    ASSERT_LT(t.source, 200);
    if (t.weight < full_weight) {
      ASSERT_LT(t.source + 1, 200);
    }
  }
}

TEST(BuildLut, WidensSixBitsToEight) {
  std::uint8_t dac[768] = {};
  const std::uint8_t components[][3] = {{0, 0, 0}, {63, 63, 63}, {32, 1, 62}, {16, 48, 31}};
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 3; c++) dac[3 * i + c] = components[i][c];
  std::uint32_t lut[256];
  build_lut(dac, pack_xrgb, nullptr, lut);
  EXPECT_EQ(lut[0], 0x000000u);
  EXPECT_EQ(lut[1], 0xffffffu);
  EXPECT_EQ(lut[2], 0x8204fbu);  // 32 -> 130, 1 -> 4, 62 -> 251
  EXPECT_EQ(lut[3], 0x41c37du);  // 16 -> 65, 48 -> 195, 31 -> 125
}

TEST(Blend, WeighsEachByteOnItsOwn) {
  EXPECT_EQ(blend(0x11223344u, 0xaabbccddu, 256), 0x11223344u);
  EXPECT_EQ(blend(0x11223344u, 0xaabbccddu, 0), 0xaabbccddu);
  EXPECT_EQ(blend(0xff00ff00u, 0x00ff00ffu, 128), 0x7f7f7f7fu);
  EXPECT_EQ(blend(0xffffffffu, 0x00000000u, 64), 0x3f3f3f3fu);
}

// An asymmetric frame (no two neighbours alike, no symmetry) and a palette of
// 256 different colours.
struct fixture {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(display::frame_bytes);
  std::uint32_t lut[256];
  fixture() {
    for (int y = 0; y < display::screen_height; y++)
      for (int x = 0; x < display::screen_width; x++)
        frame[static_cast<std::size_t>(y * display::screen_width + x)] =
            static_cast<std::uint8_t>((x * 7 + y * 31 + (x * y) / 5) & 0xff);
    std::uint8_t dac[768];
    for (int i = 0; i < 256; i++) {
      dac[3 * i] = static_cast<std::uint8_t>(i & 63);
      dac[3 * i + 1] = static_cast<std::uint8_t>((i * 5 + 17) & 63);
      dac[3 * i + 2] = static_cast<std::uint8_t>(63 - (i >> 2));
    }
    build_lut(dac, pack_xrgb, nullptr, lut);
  }
  std::uint32_t at(std::int32_t x, std::int32_t y) const {
    return lut[frame[static_cast<std::size_t>(y * display::screen_width + x)]];
  }
};

TEST(ScaleFrame, MatchesTheReferenceAndTouchesNothingOutsideThePicture) {
  const fixture f;
  struct row {
    std::int32_t w, h, pitch_pixels;
  };
  // The default window, a letterboxed wide one with a padded pitch, a tall
  // one, the identity, the smallest allowed, one narrower than the frame (the
  // reduced path), and one over five times as wide (runs of more than four).
  const row rows[] = {{960, 720, 960},  {1200, 600, 1216}, {700, 900, 700},  {320, 200, 320},
                      {320, 240, 320},  {300, 200, 300},   {1650, 1238, 1650}};
  constexpr std::uint32_t untouched = 0xdeadbeefu;
  for (const row& r : rows) {
    scale_plan plan;
    plan_scaling(plan, r.w, r.h);
    std::vector<std::uint32_t> surface(static_cast<std::size_t>(r.pitch_pixels) * r.h, untouched);
    scale_frame(f.frame.data(), f.lut, plan, {reinterpret_cast<std::uint8_t*>(surface.data()), r.pitch_pixels * 4});
    const rect p = plan.picture;
    std::int32_t wrong = 0;
    for (std::int32_t y = 0; y < r.h; y++) {
      for (std::int32_t x = 0; x < r.pitch_pixels; x++) {
        const std::uint32_t got = surface[static_cast<std::size_t>(y * r.pitch_pixels + x)];
        const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
        std::uint32_t expected = untouched;
        if (inside) {
          const tap c = plan.columns[static_cast<std::size_t>(x - p.x)];
          const tap v = plan.rows[static_cast<std::size_t>(y - p.y)];
          const auto across = [&](std::int32_t sy) {
            const std::uint32_t a = f.at(c.source, sy);
            return c.weight == full_weight ? a : blend(a, f.at(c.source + 1, sy), c.weight);
          };
          expected = v.weight == full_weight ? across(v.source) : blend(across(v.source), across(v.source + 1), v.weight);
        }
        if (got != expected && wrong++ < 5)
          ADD_FAILURE() << r.w << "x" << r.h << ": pixel (" << x << ", " << y << ") is " << std::hex << got
                        << ", expected " << expected;
      }
    }
    EXPECT_EQ(wrong, 0) << r.w << "x" << r.h;
  }
}

TEST(ScaleFrame, WhollyCoveredPixelsShowTheirSourcePixelUnblended) {
  // At 960 x 720 the columns are tripled; every third row from the first is
  // wholly inside source row (y * 5) / 18. Pinning a few by hand catches a
  // reference and an implementation that are wrong the same way.
  const fixture f;
  scale_plan plan;
  plan_scaling(plan, 960, 720);
  std::vector<std::uint32_t> surface(960 * 720);
  scale_frame(f.frame.data(), f.lut, plan, {reinterpret_cast<std::uint8_t*>(surface.data()), 960 * 4});
  const auto out = [&](std::int32_t x, std::int32_t y) { return surface[static_cast<std::size_t>(y * 960 + x)]; };
  EXPECT_EQ(out(0, 0), f.at(0, 0));
  EXPECT_EQ(out(959, 0), f.at(319, 0));
  EXPECT_EQ(out(0, 719), f.at(0, 199));
  EXPECT_EQ(out(959, 719), f.at(319, 199));
  EXPECT_EQ(out(3 * 17 + 1, 18 * 2 + 1), f.at(17, 10));  // row 37 lies in [36, 39.6): source row 10
  EXPECT_EQ(out(3 * 250 + 2, 5), f.at(250, 1));          // row 5 lies in [3.6, 7.2): source row 1
}

}  // namespace
