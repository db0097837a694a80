#include "portable/clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <timeapi.h>

namespace portable {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

// Not in mingw-w64 10's headers; the value is the system's.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

std::int64_t counter_frequency() {
  LARGE_INTEGER f;
  ::QueryPerformanceFrequency(&f);  // never fails on Windows XP and later
  return f.QuadPart;
}

// A waitable timer for the calling thread, closed when the thread ends.
class thread_timer {
 public:
  thread_timer() {
    handle_ = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (handle_ == nullptr) {
      // No high-resolution timers on this system: a plain one, on the
      // system's clock interrupt, raised to 1 ms once for the process (and
      // never lowered: the process sleeps this way until it ends).
      static const bool raised = ::timeBeginPeriod(1) == TIMERR_NOERROR;
      (void)raised;
      handle_ = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
  }
  ~thread_timer() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  thread_timer(const thread_timer&) = delete;
  thread_timer& operator=(const thread_timer&) = delete;

  // Sleeps for about ns (> 0), rounded up to the timer's 100 ns units.
  void sleep(std::int64_t ns) {
    const std::int64_t units = (ns + 99) / 100;
    if (handle_ != nullptr) {
      LARGE_INTEGER due;
      due.QuadPart = -units;  // negative: relative to now
      if (::SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE) &&
          ::WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0)
        return;
    }
    // No timer to be had: Sleep's whole milliseconds, rounded up.
    ::Sleep(static_cast<DWORD>((units + 9999) / 10000));
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

std::int64_t monotonic_ns() {
  static const std::int64_t frequency = counter_frequency();
  LARGE_INTEGER c;
  ::QueryPerformanceCounter(&c);
  // In two parts, so that the product stays within 64 bits at any counter.
  const std::int64_t count = c.QuadPart;
  return count / frequency * ns_per_second + count % frequency * ns_per_second / frequency;
}

std::int64_t thread_cpu_ns() {
  FILETIME created, ended, kernel, user;
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  const auto units = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (units(kernel) + units(user)) * 100;
}

void sleep_until_ns(std::int64_t deadline) {
  thread_local thread_timer timer;
  for (std::int64_t now = monotonic_ns(); now < deadline; now = monotonic_ns()) timer.sleep(deadline - now);
}

}  // namespace portable
