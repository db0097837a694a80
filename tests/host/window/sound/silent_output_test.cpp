// The window host's silent output: the library's silent output as the show
// sees it, mixing only what real time owes. Its pacing with a clock of the
// test's own, then the output itself in the real music library, playing the
// show's module against the real clock.
#include <gtest/gtest.h>
#include <mikmod.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"

namespace {

using host::sound::frames_due;
using host::sound::real_time_pacing;

constexpr std::uint64_t second = 1'000'000'000;
constexpr std::uint32_t rate = 44100;
constexpr std::uint64_t cap = host::sound::buffer_bytes / 4;  // 16-bit stereo

TEST(SilentOutputPacing, OwesExactlyTheFramesOfRealTime) {
  const std::uint64_t start = 5 * second + 123;
  real_time_pacing p{start, 0};
  EXPECT_EQ(frames_due(p, start, rate, cap), 0u);
  // One refresh of the show (1796/125875 s, on whole ns) at a time for
  // 1796 s: each update owes 629 or 630 frames, and the sum is exactly the
  // 1796 s worth, with no rounding carried from one update to the next.
  std::uint64_t sum = 0;
  std::uint64_t now = start;
  for (std::uint64_t k = 1; k <= 125875; ++k) {
    now = start + k * 1796 * second / 125875;
    const std::uint64_t due = frames_due(p, now, rate, cap);
    ASSERT_TRUE(due == 629 || due == 630) << due << " at refresh " << k;
    sum += due;
  }
  EXPECT_EQ(sum, 1796u * rate);
  // Twice at the same moment, or a clock before the start: nothing more.
  EXPECT_EQ(frames_due(p, now, rate, cap), 0u);
  real_time_pacing early{start, 0};
  EXPECT_EQ(frames_due(early, start - 1, rate, cap), 0u);
}

TEST(SilentOutputPacing, AStallMixesOneBufferAndIsNotCaughtUp) {
  real_time_pacing p{0, 0};
  EXPECT_EQ(frames_due(p, 3 * second, rate, cap), cap);
  // The rest of the three seconds is given up: the next refresh owes its own.
  EXPECT_EQ(frames_due(p, 3 * second + second / 100, rate, cap), 441u);
}

TEST(SilentOutputPacing, HoldsOverYearsOfShow) {
  // A century in ns times 44100 is far beyond 64 bits; the count is still
  // exact.
  const std::uint64_t century = 100ull * 365 * 24 * 3600 * second;
  real_time_pacing p{0, 100ull * 365 * 24 * 3600 * rate - 10};
  EXPECT_EQ(frames_due(p, century, rate, cap), 10u);
  EXPECT_EQ(frames_due(p, century + second / 2, rate, cap), cap);
}

// The show's music set-up with this output alone: it is chosen and looks
// like the library's silent output; then the song, updated once a refresh
// for a while of real time, has moved on by about that while. The library's
// own silent output moves it on 13 times as fast (186 ms an update). A busy
// machine only makes updates fewer, so the bound holds on any machine.
TEST(SilentOutput, IsTheLibrarysAndPlaysTheSongAtTheSpeedOfRealTime) {
  md_mixfreq = 44100;
  md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC;
  md_device = 0;
  MikMod_RegisterLoader(&load_mod);
  MikMod_RegisterDriver(&trilldax_drv_silent);
  ASSERT_EQ(MikMod_Init(""), 0) << MikMod_strerror(MikMod_errno);
  ASSERT_EQ(md_driver, &trilldax_drv_silent);
  EXPECT_STREQ(md_driver->Name, drv_nos.Name);
  EXPECT_STREQ(md_driver->Alias, "nosound");
  EXPECT_EQ(md_driver->IsPresent(), 1);
  MODULE* module = Player_Load("zozoro.mod", 64, 0);
  ASSERT_NE(module, nullptr) << MikMod_strerror(MikMod_errno);
  MikMod_SetNumVoices(module->numchn, -1);

  const auto start = std::chrono::steady_clock::now();
  Player_Start(module);
  for (int update = 0; update < 50; ++update) {
    std::this_thread::sleep_for(std::chrono::microseconds(14268));
    MikMod_Update();
  }
  const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double song = module->sngtime / 1024.0;  // the song's own clock, in 2^-10 s
  EXPECT_GT(song, 0.0) << "the song does not move on";
  EXPECT_LT(song, 3 * real) << "song time " << song << " s in " << real << " s of real time";

  Player_Stop();
  Player_Free(module);
  MikMod_Exit();
}

}  // namespace
