// The clocks the window host reads, in nanoseconds (portable/clock.h): the
// monotonic clock, which paces the show and times the present log, and the
// calling thread's processor time, which the present log counts a present's
// work in.
#pragma once

#include <cstdint>

#include "portable/clock.h"

namespace window_host {

inline std::int64_t now_ns() { return portable::monotonic_ns(); }
inline std::int64_t thread_cpu_ns() { return portable::thread_cpu_ns(); }

}  // namespace window_host
