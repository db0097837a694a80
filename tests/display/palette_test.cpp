// Palettes: the conversion from the stored form, the upload and the linear
// fade, observed through the emulated DAC.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "display/palette.h"
#include "display/vga.h"
#include "portable/pointer_text.h"

namespace {

using planar = std::array<std::uint8_t, 768>;

// A DAC content no fade of the palettes below produces: every entry
// (i % 64, (i + 21) % 64, (i + 42) % 64) with 1 added to tell it from zero.
void fill_dac_with_sentinel() {
  // i % 63 + 1 stays in 1..63, so the DAC's six-bit mask leaves each value as sent. Entry 62 gets
  // red 63 and entry 63 starts again at 1.
  for (int i = 0; i < 256; ++i)
    display::set_dac_color(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i % 63 + 1),
                           static_cast<std::uint8_t>((i + 21) % 63 + 1), static_cast<std::uint8_t>((i + 42) % 63 + 1));
}

// Recomputes the formula of fill_dac_with_sentinel(), so the two must be changed together. A
// single differing component is enough to return false.
bool dac_holds_sentinel() {
  const std::uint8_t* d = display::dac();
  for (int i = 0; i < 256; ++i)
    if (d[3 * i] != i % 63 + 1 || d[3 * i + 1] != (i + 21) % 63 + 1 || d[3 * i + 2] != (i + 42) % 63 + 1) return false;
  return true;
}

// The DAC as a planar palette.
planar dac_as_planar() {
  planar p{};
  const std::uint8_t* d = display::dac();
  // The DAC interleaves red, green and blue, while a planar palette holds 256 reds, then the
  // greens, then the blues. Entry 2 moves from bytes 6, 7 and 8 to 2, 258 and 514.
  for (int i = 0; i < 256; ++i) {
    p[i] = d[3 * i];
    p[256 + i] = d[3 * i + 1];
    p[512 + i] = d[3 * i + 2];
  }
  return p;
}

// Two different, asymmetric palettes: every component of each distinct, so a
// swapped channel or entry shows.
planar ramp(int seed) {
  planar p{};
  // The remainder keeps components in 0..63, so they come back from the DAC unchanged and can be
  // compared directly.
  for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>((i * 7 + seed) % 64);
  return p;
}

TEST(HToPalette, DropsTheTwoLowBitsIntoPlanarOrder) {
  std::array<std::uint8_t, 768> packed{};
  for (int i = 0; i < 256; ++i) {
    // The three channels follow different formulas, so reading the wrong one shows. Entry 0 is
    // stored as 0, 255, 90 and must come out as 0, 63, 22.
    packed[3 * i] = static_cast<std::uint8_t>(i);
    packed[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    packed[3 * i + 2] = static_cast<std::uint8_t>(i ^ 0x5a);
  }
  std::uint8_t* p = display::h_to_palette(packed.data());
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(p[i], i >> 2);
    EXPECT_EQ(p[256 + i], (255 - i) >> 2);
    EXPECT_EQ(p[512 + i], (i ^ 0x5a) >> 2);
  }
  EXPECT_EQ(p[255], 63);  // 255 -> 63
  EXPECT_EQ(p[3], 0);     // 3 -> 0
  // The returned palette belongs to the caller, who releases it with std::free.
  std::free(p);
}

TEST(HToPalette, PrintsItsLineWithTheAddress) {
  std::array<std::uint8_t, 768> packed{};
  testing::internal::CaptureStdout();
  std::uint8_t* p = display::h_to_palette(packed.data());
  const std::string out = testing::internal::GetCapturedStdout();
  // The address is known only after the call, so the expected line is built from the returned
  // pointer.
  EXPECT_EQ(out, std::string("h_to_palette: palette = ") + portable::format_pointer(p).chars + "\n");
  std::free(p);
}

TEST(SetPalette, WritesEveryEntry) {
  // An entry that set_palette skipped would still hold the sentinel and fail the comparison.
  fill_dac_with_sentinel();
  const planar p = ramp(5);
  display::set_palette(p.data());
  EXPECT_EQ(dac_as_planar(), p);
}

TEST(FadePalette, StepZeroWritesFromExactly) {
  const planar from = ramp(3);
  const planar to = ramp(40);
  for (const int steps : {1, 2, 150}) {
    fill_dac_with_sentinel();
    display::fade_palette(from.data(), to.data(), 0, steps);
    EXPECT_EQ(dac_as_planar(), from) << "steps " << steps;
  }
}

// The last valid step is steps - 1, so step 150 of 150 already writes nothing and a fade never
// reaches its target palette through its steps alone. A count of zero or below leaves no valid
// step.
TEST(FadePalette, OutOfRangeStepsWriteNothing) {
  const planar from = ramp(3);
  const planar to = ramp(40);
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  struct call {
    std::int32_t step;
    std::int32_t steps;
  };
  const call table[] = {
      {150, 150}, {151, 150}, {max, 150}, {-1, 150}, {min, 150},  // step outside 0 .. steps - 1
      {0, 0},     {1, 0},     {-1, 0},    {0, -1},   {5, -10},    {min, min}, {max, min},  // steps <= 0
  };
  for (const call& c : table) {
    fill_dac_with_sentinel();
    display::fade_palette(from.data(), to.data(), c.step, c.steps);
    EXPECT_TRUE(dac_holds_sentinel()) << "step " << c.step << " of " << c.steps;
  }
}

// The change (to - from) * step / steps is cut toward zero, so a component lags on the side of
// from in both directions. Halfway, 0 to 63 gives 31.5, cut to 31, while 63 to 0 gives -31.5, cut
// to -31, and so 32.
TEST(FadePalette, TruncatesTowardFrom) {
  // Each row: from, to, step, steps, the component written.
  struct row {
    int from;
    int to;
    std::int32_t step;
    std::int32_t steps;
    int value;
  };
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const row table[] = {
      {0, 63, 75, 150, 31},  {0, 63, 149, 150, 62}, {63, 0, 75, 150, 32},  {63, 0, 149, 150, 1},
      {0, 63, 1, 150, 0},    {63, 0, 1, 150, 63},   {10, 11, 149, 150, 10}, {11, 10, 149, 150, 11},
      {10, 11, 1, 2, 10},    {11, 10, 1, 2, 11},    {0, 255, 149, 150, 253}, {255, 0, 149, 150, 2},
      {0, 63, max - 1, max, 62},  // the product exceeds 32 bits and must not overflow
      {63, 0, max - 1, max, 1},
  };
  for (const row& r : table) {
    planar from{};
    planar to{};
    from.fill(static_cast<std::uint8_t>(r.from));
    to.fill(static_cast<std::uint8_t>(r.to));
    fill_dac_with_sentinel();
    display::fade_palette(from.data(), to.data(), r.step, r.steps);
    // The DAC keeps six bits of what it is sent.
    const planar expected = [&] {
      planar e{};
      // For 0 to 255 at step 149 of 150 the fade sends 253, and the DAC holds 253 & 63 = 61.
      e.fill(static_cast<std::uint8_t>(r.value & 63));
      return e;
    }();
    EXPECT_EQ(dac_as_planar(), expected) << r.from << " -> " << r.to << " at " << r.step << " of " << r.steps;
  }
}

// With a difference of one the change is step / steps, which is below one for each valid step and
// is cut to 0.
TEST(FadePalette, ComponentsOneApartKeepFromForEveryStep) {
  planar from{};
  planar to{};
  for (int i = 0; i < 768; ++i) {
    // Stopping at 62 leaves room for the + 1 below within six bits.
    from[i] = static_cast<std::uint8_t>(i % 63);
    to[i] = static_cast<std::uint8_t>(i % 2 == 0 ? from[i] + 1 : from[i]);  // odd ones equal
  }
  for (const int steps : {2, 150})
    for (int step = 0; step < steps; ++step) {
      // Refilled for each step, since a step that wrote nothing would otherwise pass on the result
      // of the one before.
      fill_dac_with_sentinel();
      display::fade_palette(from.data(), to.data(), step, steps);
      ASSERT_EQ(dac_as_planar(), from) << step << " of " << steps;
    }
}

TEST(FadePalette, EachEntryFromItsOwnEntriesOfBothPalettes) {
  const planar from = ramp(3);
  const planar to = ramp(40);
  fill_dac_with_sentinel();
  display::fade_palette(from.data(), to.data(), 37, 100);
  const planar got = dac_as_planar();
  for (int i = 0; i < 768; ++i) {
    // Component 0 goes from 3 to 40: 37 * 37 / 100 is 13, giving 16. Component 4 falls from 31 to
    // 4: -27 * 37 / 100 is -9, giving 22.
    const int expected = from[i] + ((to[i] - from[i]) * 37) / 100;
    ASSERT_EQ(got[i], expected) << "component " << i;
  }
}

}  // namespace
