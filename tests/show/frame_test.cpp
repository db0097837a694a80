// The program frame's order of events, on the headless host with the real
// music library and zozoro.mod from the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "display/vga.h"
#include "host/headless/headless.h"
#include "show/program.h"

namespace {

using events_t = std::vector<std::string>;

std::ptrdiff_t count(const events_t& events, const std::string& what) {
  return std::count(events.begin(), events.end(), what);
}

events_t run_with_key_after(std::uint64_t presents) {
  headless::reset();
  headless::enable_event_log(true);
  headless::press_key_after_presents(presents);
  EXPECT_EQ(show::run_show(), 0);
  return headless::events();
}

TEST(Frame, TitleAlwaysRunsItsFourHundredAndOneFramesAndNeverTestsTheKeyboard) {
  // The key is waiting before the first frame: the title still runs in full,
  // and the first keystroke test, the main loop's, ends the show.
  const events_t events = run_with_key_after(0);
  EXPECT_EQ(count(events, "present"), 401);
  EXPECT_EQ(count(events, "key?"), 1);
  const auto first_key = std::find(events.begin(), events.end(), "key?");
  EXPECT_EQ(std::count(first_key, events.end(), "present"), 0) << "no frame of the main show";
  EXPECT_EQ(events.front(), "mode 13");
  EXPECT_EQ(events.back(), "mode 03");
}

TEST(Frame, EveryFrameWaitsForTheRetraceRightBeforeItsPresent) {
  const events_t events = run_with_key_after(405);
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i] == "present") {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(events[i - 1], "retrace") << "event " << i;
    }
}

TEST(Frame, KeyDuringTheMainShowEndsItAtTheStartOfTheNextFrame) {
  // Key pressed during main-show frame m (after 401 + m presents): that frame
  // is finished and presented, then the next frame's test ends the show.
  for (std::uint64_t m : {0u, 1u, 37u}) {
    const events_t events = run_with_key_after(401 + m + 1);
    EXPECT_EQ(count(events, "present"), static_cast<long>(401 + m + 1)) << "m = " << m;
    EXPECT_EQ(count(events, "key?"), static_cast<long>(m + 2)) << "m = " << m;
    const auto last_key = std::find(events.rbegin(), events.rend(), "key?");
    EXPECT_EQ(std::count(events.rbegin(), last_key, "present"), 0);
  }
}

TEST(Frame, NothingOfTheTitleSurvivesIntoTheMainShow) {
  // The back buffer is cleared after every present: the caption's colours
  // (40..55), drawn in every title frame, appear in no main-show frame, where
  // nothing draws with them.
  headless::reset();
  headless::press_key_after_presents(403);
  std::uint64_t frames = 0;
  int caption_pixels_in_title = 0;
  int caption_pixels_in_main = 0;
  headless::set_frame_sink([&](const std::uint8_t* frame, const std::uint8_t*) {
    int& seen = frames < 401 ? caption_pixels_in_title : caption_pixels_in_main;
    for (int i = 0; i < display::frame_bytes; ++i) seen += frame[i] >= 40 && frame[i] <= 55;
    ++frames;
  });
  ASSERT_EQ(show::run_show(), 0);
  EXPECT_EQ(frames, 403u);
  EXPECT_EQ(caption_pixels_in_main, 0);
  EXPECT_EQ(display::video_mode(), display::text_mode);
}

}  // namespace
