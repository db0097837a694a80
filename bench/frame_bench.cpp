// The time of one main-show frame without the music (bench/frame_loop.h),
// over a stretch of the show: the fade-in, the rest with every wave phase, and
// a white flash with the flag's switch, as far as the iterations reach. The
// frames measured depend on the iteration count, so the picture's hash is
// printed by bench/callgrind-frame.sh, which runs fixed stretches.
//
// After each run it prints the frame's share of one core at the show's
// 70.086 frames a second, and at the end whether the largest share stays
// under the goal of 1 %: exit status 1 when it does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/frame_loop.h"

namespace {

constexpr double frames_per_second = 125875.0 / 1796.0;
constexpr double goal_percent = 1.0;

void BM_main_show_frame(benchmark::State& state) {
  // The show's state carries on from run to run; the stars' generator cannot
  // be restarted, so one show serves every iteration.
  static frame_bench::show_state s;
  static const bool started = frame_bench::start_show(s);
  if (!started) {
    state.SkipWithError("the timeline's palettes could not be made");
    return;
  }
  for (auto _ : state) {
    frame_bench::run_frame(s);
    benchmark::DoNotOptimize(display::frame_buffer());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_main_show_frame)->Unit(benchmark::kMicrosecond);

// Whether a run ended in an error: Google Benchmark 1.8 (Debian 13) says so
// in skipped, 1.7 (Debian 12) in error_occurred.
template <typename R>
bool failed(const R& r) {
  if constexpr (requires { r.skipped; })
    return r.skipped != 0;
  else
    return r.error_occurred;
}

// The console's report, and the largest share of a core of the runs
// measured: CPU seconds per frame times frames per second.
class goal_reporter : public benchmark::ConsoleReporter {
 public:
  double worst_percent = 0;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || failed(r)) continue;
      const double seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      const double percent = seconds * frames_per_second * 100.0;
      worst_percent = std::max(worst_percent, percent);
      std::printf("%s: %.1f us a frame, %.3f %% of one core at 70.086 Hz\n", r.benchmark_name().c_str(),
                  seconds * 1e6, percent);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  goal_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const bool met = reporter.worst_percent < goal_percent;
  std::printf("a main-show frame takes %.3f %% of a core at 70.086 Hz: goal (under %.0f %%) %s\n",
              reporter.worst_percent, goal_percent, met ? "met" : "missed");
  return met ? 0 : 1;
}
