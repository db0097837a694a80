// How late this machine wakes a sleeper: N absolute sleeps on the refresh
// grid of mode 13h (clock_nanosleep, CLOCK_MONOTONIC, TIMER_ABSTIME), as the
// window host's retrace wait does, doing nothing else. window-pacing.sh runs
// it beside the show, so the show's pacing can be read against what the
// machine allows at that moment.
//
//   bench_wake_latency [N]   (default 700, ten seconds)
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 700;
  if (n < 100 || n > 1'000'000) {
    std::fprintf(stderr, "bench_wake_latency: N from 100 to 1000000\n");
    return 2;
  }
  std::vector<std::int64_t> late(static_cast<std::size_t>(n));
  const std::int64_t t0 = now_ns();
  for (long k = 1; k <= n; k++) {
    // Refresh k starts floor(k * 1796e9 / 125875) ns after t0; k stays small
    // enough here for the product to fit.
    const std::int64_t deadline = t0 + k * 1'796'000'000'000 / 125875;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
    late[static_cast<std::size_t>(k - 1)] = now_ns() - deadline;
  }
  std::sort(late.begin(), late.end());
  const auto at = [&](double q) {
    return static_cast<double>(late[static_cast<std::size_t>(q * static_cast<double>(n - 1))]) / 1e6;
  };
  std::printf("this machine's own wake-up lateness meanwhile: median %.3f ms, p99 %.3f ms, max %.3f ms\n", at(0.5),
              at(0.99), at(1.0));
  return 0;
}
