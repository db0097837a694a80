// The scroller's position over a pass, through the function and through the
// pixels drawn, and the title caption's place and gradient.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "effects/scroller.h"

namespace {

TEST(Scroller, PositionOverOnePassAndIntoTheNext) {
  const std::int32_t n = 252;
  const std::int32_t p = 16 * n + 336;  // 4368
  const struct {
    std::int32_t frame, x;
  } cases[] = {
      {0, 320},          {1, 319},           {p - 17, 1 - 16 * n}, {p - 16, -16 * n},
      {p - 1, 321 - p},  {p, 320},           {p + 1, 319},         {3 * p + 5, 315},
      // The counter taken as unsigned: -1 is 2^32 - 1, 4294967295 mod 4368 = 255.
      {-1, 65},
  };
  for (const auto& c : cases) EXPECT_EQ(effects::scroller_x(c.frame, n), c.x) << "frame " << c.frame;
  // The period follows the length.
  EXPECT_EQ(effects::scroller_x(336, 0), 320);
  EXPECT_EQ(effects::scroller_x(351, 1), -31);
  EXPECT_EQ(effects::scroller_x(352, 1), 320);
}

struct ink {
  int count = 0, min_x = 320, max_x = -1, min_y = 200, max_y = -1;
  bool gradient = true;  // every pixel's index is base + its row in the cell
};

ink find_ink(const std::vector<std::uint8_t>& buffer, int top, int base) {
  ink found;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int v = buffer[y * 320 + x];
      if (v == 0) continue;
      ++found.count;
      found.min_x = std::min(found.min_x, x);
      found.max_x = std::max(found.max_x, x);
      found.min_y = std::min(found.min_y, y);
      found.max_y = std::max(found.max_y, y);
      found.gradient = found.gradient && v == base + (y - top);
    }
  return found;
}

TEST(Scroller, DrawsOnlyWhatThePositionLeavesOnTheScreen) {
  const auto n = static_cast<std::int32_t>(std::strlen(assets::scroll_text));
  const std::int32_t p = 16 * n + 336;
  std::vector<std::uint8_t> buffer(64000);
  const auto draw = [&](std::int32_t frame) {
    buffer.assign(64000, 0);
    effects::draw_scroller(buffer.data(), frame);
    return find_ink(buffer, 50, 60);
  };
  // Nothing at the start of a pass and in the 16 frames before the next.
  for (std::int32_t frame = p - 16; frame <= p; ++frame) EXPECT_EQ(draw(frame).count, 0) << frame;
  EXPECT_EQ(draw(0).count, 0);
  // Entering, k + 1 frames into a pass only the screen's last k + 1 columns
  // can show the text; leaving, k frames before frame P - 17 only its first
  // k + 1 columns (with no ink, min_x stays 320 and max_x -1).
  int entering = 0, leaving = 0;
  for (std::int32_t k = 0; k < 16; ++k) {
    const ink in = draw(1 + k);
    EXPECT_GE(in.min_x, 319 - k) << "frame " << 1 + k;
    entering += in.count;
    const ink out = draw(p - 17 - k);
    EXPECT_LE(out.max_x, k) << "frame " << p - 17 - k;
    leaving += out.count;
  }
  EXPECT_GT(entering, 0);
  EXPECT_GT(leaving, 0);
  // Mid-pass: rows 50..65 in the gradient 60..75, across the screen.
  const ink mid = draw(1000);
  EXPECT_GT(mid.count, 500);
  EXPECT_GE(mid.min_y, 50);
  EXPECT_LE(mid.max_y, 65);
  EXPECT_TRUE(mid.gradient);
  EXPECT_LT(mid.min_x, 16);
  EXPECT_GT(mid.max_x, 303);
}

TEST(TitleCaption, StandsCentredAtItsPlaceInItsGradient) {
  std::vector<std::uint8_t> buffer(64000, 0);
  effects::draw_title_caption(buffer.data());
  const ink found = find_ink(buffer, 30, 40);
  EXPECT_GT(found.count, 300);
  EXPECT_GE(found.min_x, 56);
  EXPECT_LE(found.max_x, 263);
  EXPECT_GE(found.min_y, 30);
  EXPECT_LE(found.max_y, 45);
  EXPECT_TRUE(found.gradient);
  EXPECT_STREQ(effects::title_caption, "GRAVELKNIGHTS");
}

}  // namespace
