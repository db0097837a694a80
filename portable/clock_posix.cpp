/*
 * Folds a timespec into one 64-bit nanosecond count for both clocks, and splits such a count again
 * for the sleep.
 */
#include "portable/clock.h"

#include <time.h>

#include <cerrno>

namespace portable {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

std::int64_t clock_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  // Widened before multiplying, so a 32-bit time_t cannot overflow.
  return static_cast<std::int64_t>(ts.tv_sec) * ns_per_second + ts.tv_nsec;
}

}  // namespace

std::int64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }
std::int64_t thread_cpu_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }

void sleep_until_ns(std::int64_t deadline) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / ns_per_second);
  ts.tv_nsec = static_cast<long>(deadline % ns_per_second);
  // The call returns its error instead of setting errno; ts is absolute, so a retry reuses it
  // unchanged.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace portable
