// The starfield: the generator's first stars, projection with truncating
// divisions, the visibility test, the colour from the depth and the reset.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "effects/starfield.h"

namespace {

using stars_t = std::array<std::int32_t, effects::star_count>;

struct field {
  stars_t x{}, y{}, z{};
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64000, 0);

  // Every star on the same line of sight and depth: the frame shows exactly
  // that star's pixel, or nothing.
  field(std::int32_t sx, std::int32_t sy, std::int32_t sz) {
    x.fill(sx);
    y.fill(sy);
    z.fill(sz);
  }
  void step() {
    buffer.assign(64000, 0);
    effects::draw_starfield(buffer.data(), x.data(), y.data(), z.data());
  }
  // The one pixel drawn as y * 320 + x, or -1 when nothing was drawn; fails
  // when more than one pixel was.
  int drawn_at() const {
    int at = -1;
    for (int i = 0; i < 64000; ++i)
      if (buffer[i] != 0) {
        EXPECT_EQ(at, -1) << "second pixel at " << i;
        at = i;
      }
    return at;
  }
};

TEST(Starfield, StartPositionsComeStarByStarFromTheReferenceGenerator) {
  // The only place_stars call in this executable: the generator starts at 1.
  stars_t x{}, y{}, z{};
  effects::place_stars(x.data(), y.data(), z.data());
  EXPECT_EQ(x[0], -37);
  EXPECT_EQ(y[0], -99);
  EXPECT_EQ(z[0], 113);
  EXPECT_EQ(x[1], -610);
  EXPECT_EQ(y[1], 202);
  EXPECT_EQ(z[1], 627);
  for (int i = 0; i < effects::star_count; ++i) {
    ASSERT_TRUE(x[i] >= -625 && x[i] <= 624) << i;
    ASSERT_TRUE(y[i] >= -390 && y[i] <= 390) << i;
    ASSERT_TRUE(z[i] >= 0 && z[i] <= 999) << i;
  }
}

TEST(Starfield, ProjectionVisibilityAndColour) {
  struct star_case {
    std::int32_t x, y, z;
    int sx, sy;  // -1, -1: not drawn, put back to 1000
    int colour;
  };
  const star_case cases[] = {
      {-1, 0, 1000, 160, 100, 16},    // -256 / 1000 truncates to 0, not -1
      {-625, 0, 1000, 0, 100, 16},    // the left end of the start range
      {624, 390, 1000, 319, 199, 16}, // the far corner of the start range
      {0, -390, 1000, 160, 1, 16},    // -99.84 truncates to -99
      {0, 0, 990, 160, 100, 16},      // 990 / 66 = 15
      {0, 0, 989, 160, 100, 17},
      {0, 0, 66, 160, 100, 30},
      {0, 0, 65, 160, 100, 31},
      {0, 0, 1, 160, 100, 31},
      {625, 0, 1000, -1, -1, 0},      // sx = 320
      {-161, 0, 256, -1, -1, 0},      // sx = -1
      {0, -101, 256, -1, -1, 0},      // sy = -1
      {0, 100, 256, -1, -1, 0},       // sy = 200
      {0, 0, 0, -1, -1, 0},           // depth used up: no division
      {5, 5, -4, -1, -1, 0},
  };
  for (const star_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "star (" << c.x << ", " << c.y << ", " << c.z << ")");
    field f(c.x, c.y, c.z);
    f.step();
    if (c.sx < 0) {
      EXPECT_EQ(f.drawn_at(), -1);
      EXPECT_EQ(f.z[0], 1000);
    } else {
      EXPECT_EQ(f.drawn_at(), c.sy * 320 + c.sx);
      EXPECT_EQ(f.buffer[c.sy * 320 + c.sx], c.colour);
      EXPECT_EQ(f.z[0], c.z - 5);
    }
  }
}

TEST(Starfield, CentreStarRunsItsWholeCycleWithoutDividingByZero) {
  field f(0, 0, 1000);
  for (std::int32_t depth = 1000; depth >= 5; depth -= 5) {
    f.step();
    ASSERT_EQ(f.drawn_at(), 100 * 320 + 160) << "depth " << depth;
    ASSERT_EQ(f.buffer[100 * 320 + 160], 31 - depth / 66) << "depth " << depth;
    ASSERT_EQ(f.z[0], depth - 5);
  }
  f.step();  // depth 0: back to 1000, nothing drawn
  EXPECT_EQ(f.drawn_at(), -1);
  EXPECT_EQ(f.z[0], 1000);
  f.step();  // and drawn again at the far end
  EXPECT_EQ(f.drawn_at(), 100 * 320 + 160);
  EXPECT_EQ(f.z[0], 995);
}

TEST(Starfield, StarDrawnAtDepthOneIsPutBackInTheNextFrame) {
  field f(0, 0, 1);
  f.step();
  EXPECT_EQ(f.drawn_at(), 100 * 320 + 160);
  EXPECT_EQ(f.z[0], -4);
  f.step();
  EXPECT_EQ(f.drawn_at(), -1);
  EXPECT_EQ(f.z[0], 1000);
}

TEST(Starfield, LaterStarsCoverEarlierOnesOnTheSamePixel) {
  field f(0, 0, 1000);
  f.z[effects::star_count - 1] = 10;  // the last star, near: colour 31
  f.step();
  EXPECT_EQ(f.buffer[100 * 320 + 160], 31);
}

}  // namespace
