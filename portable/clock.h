// Time for pacing and measuring, the same on POSIX and Windows, in
// nanoseconds.
//
//   monotonic_ns()       a clock that never steps: CLOCK_MONOTONIC, or
//                        QueryPerformanceCounter on Windows
//   thread_cpu_ns()      the processor time of the calling thread so far
//                        (CLOCK_THREAD_CPUTIME_ID, or GetThreadTimes)
//   sleep_until_ns(t)    sleeps until monotonic_ns() reaches t, at once when
//                        it has; a signal that cuts the sleep short does not
//                        end it early
//
// The sleep never spins. On POSIX it is clock_nanosleep to an absolute time
// on CLOCK_MONOTONIC. winpthreads' clock_nanosleep refuses that clock, so on
// Windows each thread sleeps on a waitable timer of its own, high-resolution
// where the system has them (Windows 10 1803 and later), set to the time
// left and set again should it wake early; where there are none, a plain
// timer with the system's timer resolution raised to 1 ms for the process.
// It wakes late by the system's timer granularity, never early.
#pragma once

#include <cstdint>

namespace portable {

std::int64_t monotonic_ns();
std::int64_t thread_cpu_ns();
void sleep_until_ns(std::int64_t deadline);

}  // namespace portable
