// The capture's sound output: the exact count of sample frames per present,
// and the real show on the headless host mixing through it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/headless/capture_sound.h"
#include "host/headless/headless.h"
#include "show/program.h"

namespace {

using capture_sound::sound_frames_for;

__extension__ typedef unsigned __int128 u128;

// floor(n * 3168144 / 5035) in 128 bits.
std::uint64_t reference(std::uint64_t n) {
  return static_cast<std::uint64_t>(static_cast<u128>(n) * 3168144u / 5035u);
}

TEST(CaptureSound, FramesForPresentsIsTheExactFloor) {
  // Around the title's end, the fraction's period, an hour of show, and
  // counts where n * 3168144 no longer fits 64 bits.
  const std::uint64_t cases[] = {0,       1,       2,          400,         401,           402,
                                 5034,    5035,    5036,       10000,       100000,        252311,
                                 1u << 31, 1ull << 32, 1ull << 42, 1ull << 50, 5822435296515ull * 5035 + 5034};
  for (const std::uint64_t n : cases) EXPECT_EQ(sound_frames_for(n), reference(n)) << "n = " << n;
}

TEST(CaptureSound, EachRefreshIs629Or630AndTheyAddUpWithoutDrift) {
  // One period of the fraction holds exactly 3168144 sample frames.
  std::uint64_t sum = 0;
  for (std::uint64_t n = 0; n < 5035; ++n) {
    const std::uint64_t step = sound_frames_for(n + 1) - sound_frames_for(n);
    ASSERT_TRUE(step == 629 || step == 630) << "refresh " << n << ": " << step;
    sum += step;
  }
  EXPECT_EQ(sum, 3168144u);
}

struct capture_result {
  std::uint64_t before_finish = 0;  // what the show itself had mixed
  std::vector<std::int16_t> samples;
};

// The whole show on the headless host, ended by a key after n presents.
capture_result capture(std::uint64_t n) {
  capture_result r;
  headless::reset();
  headless::press_key_after_presents(n);
  headless::set_sound_outputs({&capture_sound::driver});
  capture_sound::reset_capture_sound(
      [&r](const std::int16_t* s, std::size_t count) { r.samples.insert(r.samples.end(), s, s + count * 2); });
  EXPECT_EQ(show::run_show(), 0);
  EXPECT_EQ(headless::presents(), n);
  r.before_finish = capture_sound::sound_frames_written();
  capture_sound::finish_capture_sound(headless::presents());
  return r;
}

bool silent(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (s[i] != 0) return false;
  return true;
}

TEST(CaptureSound, TheShowMixesExactlyItsPresentsWithASilentTitle) {
  const std::uint64_t title = sound_frames_for(401);
  // A key during the title: playback starts and stops with no update, and
  // the silence of the title is all there is.
  const auto t = capture(401);
  EXPECT_EQ(t.samples.size(), 2 * title);
  EXPECT_TRUE(silent(t.samples, 0, t.samples.size()));

  // The main show: the last update after the last present leaves nothing to
  // fill; the title silent, the music after it not.
  for (const std::uint64_t n : {402u, 1500u}) {
    const auto r = capture(n);
    EXPECT_EQ(r.before_finish, sound_frames_for(n)) << n << " frames";
    ASSERT_EQ(r.samples.size(), 2 * sound_frames_for(n)) << n << " frames";
    EXPECT_TRUE(silent(r.samples, 0, 2 * title)) << "sound during the title";
    if (n == 1500) {
      EXPECT_FALSE(silent(r.samples, 2 * title, r.samples.size())) << "no music after the title";
    }
  }
}

}  // namespace
