// The waving flag: the sine table, the projected grid, the texture coordinates
// and which texture each cell column is drawn from.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/flag.h"

namespace {

int at(int r, int c) { return r * effects::grid_columns + c; }

class Flag : public testing::Test {
 protected:
  static void SetUpTestSuite() { effects::build_flag(); }
};

TEST_F(Flag, SineTableUsesTheShortPiAndTruncatesTowardZero) {
  const struct {
    int i, s;
  } entries[] = {{0, 6},   {64, 17}, {128, 6}, {150, 0}, {151, 0},
                 {152, 0}, {153, 0}, {154, -1}, {192, -5}};
  for (const auto& e : entries) EXPECT_EQ(effects::sine_table[e.i], e.s) << "S[" << e.i << "]";
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(effects::sine_table[i], -5) << i;
    EXPECT_LE(effects::sine_table[i], 17) << i;
  }
}

TEST_F(Flag, ScreenColumnsOfTheFarAndNearRows) {
  effects::project_flag(0);
  const int row0[] = {79, 89, 99, 109, 120, 130, 140, 150, 160, 170, 180, 190, 200, 211, 221, 231, 241};
  for (int c = 0; c < effects::grid_columns; ++c) {
    EXPECT_EQ(effects::grid_sx[at(0, c)], row0[c]) << "column " << c;
    EXPECT_EQ(effects::grid_sx[at(9, c)], 32 + 16 * c) << "column " << c;
  }
}

TEST_F(Flag, FarRowAtPhaseZero) {
  effects::project_flag(0);
  const int row0[] = {141, 142, 143, 144, 144, 144, 143, 141, 140, 139, 138, 138, 138, 139, 139, 141, 142};
  for (int c = 0; c < effects::grid_columns; ++c)
    EXPECT_EQ(effects::grid_sy[at(0, c)], row0[c]) << "column " << c;
}

TEST_F(Flag, EveryVertexStaysOnItsPartOfTheScreenInEveryPhase) {
  for (int phase = 0; phase < 256; ++phase) {
    effects::project_flag(phase);
    for (int i = 0; i < effects::grid_rows * effects::grid_columns; ++i) {
      ASSERT_TRUE(effects::grid_sx[i] >= 32 && effects::grid_sx[i] <= 288) << phase << " " << i;
      ASSERT_TRUE(effects::grid_sy[i] >= 135 && effects::grid_sy[i] <= 173) << phase << " " << i;
    }
  }
}

TEST_F(Flag, TextureCoordinatesOfTheGridLines) {
  for (int c = 0; c < effects::grid_columns; ++c) EXPECT_EQ(effects::texture_u(c, 256), 1920 * c);
  EXPECT_EQ(effects::texture_u(8, 256), 15360);  // texel column 240
  const int rows[] = {0, 28, 56, 85, 113, 141, 170, 198, 226, 255};
  for (int r = 0; r < effects::grid_rows; ++r) EXPECT_EQ(effects::texture_v(r, 256), 64 * rows[r]);
  // The size comes from the header: an odd one shows the two different
  // divisors (17 and 9) and scales (128 and 64).
  EXPECT_EQ(effects::texture_u(16, 100), (16 * 99 / 17) * 128);
  EXPECT_EQ(effects::texture_v(9, 100), 99 * 64);
  // Unsigned: a width of 0 wraps instead of going negative.
  EXPECT_EQ(effects::texture_u(1, 0), static_cast<std::int32_t>(0xFFFFFFFFu / 17 * 128));
}

// Left texture: texel = its column; right texture: texel = 255 - its column.
// Neither is mirror-symmetric, and they differ, so a swapped pair, a wrong
// split or a reversed u shows in the texel a pixel takes.
struct column_ramps {
  std::vector<std::uint8_t> left = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> right = std::vector<std::uint8_t>(65536);
  column_ramps() {
    for (int i = 0; i < 65536; ++i) {
      left[i] = static_cast<std::uint8_t>(i % 256);
      right[i] = static_cast<std::uint8_t>(255 - i % 256);
    }
  }
};

TEST_F(Flag, LeftCellColumnsShowTheLeftTextureAndRightOnesTheRight) {
  // Vertex column 8 lies at world x 0, screen x 160 in every row: cell columns
  // 0..7 cover x < 160, cell columns 8..15 x >= 160.
  const column_ramps textures;
  std::vector<std::uint8_t> buffer(64000);
  for (int phase : {0, 77, 200}) {
    SCOPED_TRACE(testing::Message() << "phase " << phase);
    buffer.assign(64000, 0);
    effects::draw_flag(buffer.data(), phase, textures.left.data(), textures.right.data());
    int rows_across_the_split = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int texel = buffer[y * 320 + x];
        if (y < 135 || y > 173 || x < 32 || x >= 288) {
          ASSERT_EQ(texel, 0) << "outside the flag at " << x << ", " << y;
        } else if (texel == 0) {
          // background, or texel column 0 of the left / 255 of the right
        } else if (x < 160) {
          // The left texture's columns 0..240: its texel is its column.
          ASSERT_LE(texel, 241) << x << ", " << y;
        } else {
          // The right texture's columns 240..255, then 0..224 by the wrap:
          // 255 - column is 15..0, then 255..31; columns 225..239 never show.
          ASSERT_FALSE(texel >= 17 && texel <= 29) << x << ", " << y << " texel " << texel;
        }
      }
    // U(8), texel column 240, on both sides of the split: the last pixel of
    // cell column 7 is just short of it in the left texture, the first of
    // cell column 8 is exactly it in the right texture.
    for (int y = 135; y <= 173; ++y) {
      const int left_of_split = buffer[y * 320 + 159];
      const int right_of_split = buffer[y * 320 + 160];
      // A sloping top or bottom edge can leave one of the two uncovered.
      if (left_of_split != 0) {
        EXPECT_TRUE(left_of_split >= 235 && left_of_split <= 240) << "y " << y << ": " << left_of_split;
      }
      if (right_of_split != 0) {
        EXPECT_EQ(right_of_split, 255 - 240) << "y " << y;
      }
      rows_across_the_split += left_of_split != 0 && right_of_split != 0;
    }
    EXPECT_GT(rows_across_the_split, 15);
  }
}

}  // namespace
