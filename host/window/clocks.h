// The clocks the window host reads, in nanoseconds: CLOCK_MONOTONIC, which
// paces the show and times the present log, and the calling thread's
// processor time, which the present log counts a present's work in.
#pragma once

#include <time.h>

#include <cstdint>

#include "display/refresh_grid.h"

namespace window_host {

inline std::int64_t clock_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * display::ns_per_second + ts.tv_nsec;
}

inline std::int64_t now_ns() { return clock_ns(CLOCK_MONOTONIC); }
inline std::int64_t thread_cpu_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace window_host
