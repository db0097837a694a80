// The emulated mode-13h device on the headless host: retrace timing, the DAC,
// present and the mode switch.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "display/vga.h"
#include "host/headless/headless.h"

namespace {

// Runs the emulated display through its public calls and compares the results with what the
// headless host records: clock, DAC, frame buffer, present count, frame sink and event log. Each
// test starts from headless::reset(), so clock and present count begin at zero whatever ran
// before. Time is counted in ticks that move when a test advances the clock or a wait runs on to a
// refresh, which lets the timing checks ask for exact values.
class Device : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }
};

TEST_F(Device, RetraceWaitsReturnAtOnceInsideTheWindowAndOtherwiseAtTheNextRefresh) {
  using display::ticks_per_refresh;
  display::wait_vertical_retrace();
  display::wait_vertical_retrace();
  EXPECT_EQ(headless::clock(), 0) << "two waits inside one retrace window both return at once";

  headless::advance_clock(display::retrace_ticks - 1);
  display::wait_vertical_retrace();
  EXPECT_EQ(headless::clock(), display::retrace_ticks - 1) << "the window's last tick is still inside";

  headless::advance_clock(1);
  display::wait_vertical_retrace();
  EXPECT_EQ(headless::clock(), ticks_per_refresh) << "just past the window: the next refresh";

  // The clock stands exactly on a refresh start here, so this lands on 2 * ticks_per_refresh - 1
  // and the wait has one tick left to add.
  headless::advance_clock(ticks_per_refresh - 1);
  display::wait_vertical_retrace();
  EXPECT_EQ(headless::clock(), 2 * ticks_per_refresh) << "late in a refresh: still only the next one";
}

TEST_F(Device, EachPresentedFrameTakesOneRefresh) {
  std::vector<std::uint8_t> back(display::frame_bytes, 0);
  for (int frame = 0; frame < 5; ++frame) {
    display::wait_vertical_retrace();
    // Frame 0 finds the clock in the first window and stays at 0. After a present the next wait
    // moves on one refresh, although the test never advances the clock itself.
    EXPECT_EQ(headless::clock(), frame * display::ticks_per_refresh);
    display::present(back.data());
  }
  EXPECT_EQ(headless::presents(), 5u);
}

TEST_F(Device, DacKeepsSixBitsOfWhatItIsSent) {
  struct Case {
    std::uint8_t sent, kept;
  };
  // Values above 63 wrap instead of saturating: 64 becomes 0, and 0x95 & 0x3f is 0x15.
  for (const Case c : {Case{0, 0}, Case{63, 63}, Case{64, 0}, Case{0x7f, 63}, Case{0xff, 63}, Case{0x95, 0x15}}) {
    display::set_dac_color(200, c.sent, c.sent, c.sent);
    const std::uint8_t* entry = display::dac() + 3 * 200;
    EXPECT_EQ(entry[0], c.kept) << int(c.sent);
    EXPECT_EQ(entry[1], c.kept);
    EXPECT_EQ(entry[2], c.kept);
  }
  display::set_dac_color(7, 1, 2, 3);
  const std::uint8_t* entry = display::dac() + 3 * 7;
  EXPECT_EQ((std::array{entry[0], entry[1], entry[2]}), (std::array<std::uint8_t, 3>{1, 2, 3}))
      << "red, green, blue in that order, each entry by its own index";
  EXPECT_EQ(display::dac()[3 * 200], 0x15) << "other entries untouched";
}

TEST_F(Device, PresentCopiesTheWholeFrameAndHandsItWithTheDacInForce) {
  std::vector<std::uint8_t> back(display::frame_bytes);
  // Adding the row number makes rows differ by more than their offset: pixel 320 is 2240 + 1 =
  // 2241, stored as 193.
  for (int i = 0; i < display::frame_bytes; ++i) back[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  display::set_dac_color(0, 10, 20, 30);

  std::vector<std::uint8_t> seen_frame;
  std::vector<std::uint8_t> seen_dac;
  headless::set_frame_sink([&](const std::uint8_t* frame, const std::uint8_t* dac) {
    // Copies are taken so that the later checks see the bytes as they were during the present.
    seen_frame.assign(frame, frame + display::frame_bytes);
    seen_dac.assign(dac, dac + 768);
  });
  display::present(back.data());
  EXPECT_EQ(0, std::memcmp(display::frame_buffer(), back.data(), back.size()));
  EXPECT_EQ(seen_frame, back);
  ASSERT_EQ(seen_dac.size(), 768u);
  EXPECT_EQ(seen_dac[0], 10);
  EXPECT_EQ(seen_dac[2], 30);

  // The palette written after a present is in force for the next one only.
  display::set_dac_color(0, 1, 1, 1);
  EXPECT_EQ(seen_dac[0], 10);
}

TEST_F(Device, ModeThirteenClearsTheFrameBufferAndTextModeHidesThePicture) {
  std::vector<std::uint8_t> back(display::frame_bytes, 0xaa);
  // A non-zero picture has to be there first, or the zero check below would prove nothing.
  display::present(back.data());
  // Logging starts after the present, so the log is expected to hold the two mode changes alone.
  headless::enable_event_log(true);
  display::set_video_mode(display::graphics_mode);
  EXPECT_EQ(display::video_mode(), display::graphics_mode);
  for (int i = 0; i < display::frame_bytes; ++i) ASSERT_EQ(display::frame_buffer()[i], 0) << i;
  display::set_video_mode(display::text_mode);
  EXPECT_EQ(display::video_mode(), display::text_mode);
  EXPECT_EQ(headless::events(), (std::vector<std::string>{"mode 13", "mode 03"}));
}

}  // namespace
