// The refresh grid of the hosts on a real clock: exact refresh starts, the retrace window,
// and where a wait sleeps to, including after a stall and over long runs.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/refresh_grid.h"

namespace {

using namespace display;

// floor(k * 1796e9 / 125875) in 128 bits, where the product cannot overflow.
__extension__ typedef __int128 wide;
std::int64_t exact_start(std::int64_t k) {
  return static_cast<std::int64_t>(static_cast<wide>(k) * 1796'000'000'000 / 125875);
}

TEST(RefreshGrid, StartsAreExactAndNeverDrift) {
  EXPECT_EQ(refresh_start(0), 0);
  EXPECT_EQ(refresh_start(1), 14'268'123);  // 1/70.086 s
  EXPECT_EQ(refresh_start(125875), 1796 * ns_per_second);
  // Weeks, years and centuries of running: still the exact grid point, with
  // no rounding carried from one refresh to the next and no overflow.
  for (std::int64_t k : {70LL * 3600 * 24 * 7, 125875LL * 1000 + 1, 70LL * 3600 * 24 * 365 * 200 + 12345})
    EXPECT_EQ(refresh_start(k), exact_start(k)) << k;
}

TEST(RefreshGrid, RefreshAtIsTheInverse) {
  for (std::int64_t k : {0LL, 1LL, 2LL, 69LL, 70LL, 125874LL, 125875LL, 125876LL, 987654321LL}) {
    EXPECT_EQ(refresh_at(refresh_start(k)), k) << k;
    EXPECT_EQ(refresh_at(refresh_start(k + 1) - 1), k) << k;
  }
}

TEST(RefreshGrid, RetraceWindowIsEightTicks) { EXPECT_EQ(retrace_window_ns(), 63'555); }

TEST(RefreshGrid, WaitReturnsAtOnceInsideTheWindowAndSleepsToTheNextStartOtherwise) {
  const std::int64_t k = 1000;
  const std::int64_t start = refresh_start(k);
  const std::int64_t next = refresh_start(k + 1);
  struct row {
    std::int64_t elapsed;
    std::int64_t deadline;
  };
  const row rows[] = {
      {0, -1},                                     // the very start
      {-5000, -1},                                 // a clock read before t0 counts as the start
      {start, -1},                                 // at a refresh start
      {start + 63'554, -1},                        // last ns of the retrace window
      {start + 63'555, next},                      // first ns after it
      {start + 7'000'000, next},                   // mid-picture
      {next - 1, next},                            // one ns before the next start
      {next, -1},                                  // the next start itself
      {start + 5 * 14'268'123 + 9'000'000, refresh_start(k + 6)},  // a stall: the next grid point, no burst
  };
  for (const row& r : rows) EXPECT_EQ(retrace_deadline(r.elapsed), r.deadline) << r.elapsed;
}

TEST(RefreshGrid, TwoWaitsInOneWindowBothReturnAtOnce) {
  const std::int64_t start = refresh_start(42);
  EXPECT_EQ(retrace_deadline(start + 10'000), -1);
  EXPECT_EQ(retrace_deadline(start + 20'000), -1);
}

TEST(RefreshGrid, AfterAPresentTheNextWaitNeverReturnsInItsRefresh) {
  const std::int64_t k = 1000;
  const std::int64_t start = refresh_start(k);
  const std::int64_t next = refresh_start(k + 1);
  struct row {
    std::int64_t elapsed;
    std::int64_t presented;
    std::int64_t deadline;
  };
  const row rows[] = {
      {0, -1, -1},                        // before the first present: as retrace_deadline
      {start + 10'000, k - 1, -1},        // inside the window of a refresh not yet presented in
      {start + 7'000'000, k - 1, next},   // mid-picture
      {start + 10'000, k, next},          // the same window again: a clock of 0.1 ms steps reads so
      {start, k, next},                   // even at the very start of the refresh
      {next - 1, k, next},
      {next, k, -1},                      // the next refresh's window
      {start - 5'000, k, next},           // a clock read before the present's own reading
      {-5000, 0, refresh_start(1)},       // before t0, after a present in refresh 0
  };
  for (const row& r : rows)
    EXPECT_EQ(retrace_deadline_after(r.elapsed, r.presented), r.deadline) << r.elapsed << " after " << r.presented;
}

}  // namespace
