// The time of one main-show frame without the music (bench/frame_loop.h),
// over a stretch of the show: the fade-in, the rest with every wave phase, and
// a white flash with the flag's switch, as far as the iterations reach. The
// frames measured depend on the iteration count, so the picture's hash is
// printed by bench/callgrind-frame.sh, which runs fixed stretches.
#include <benchmark/benchmark.h>

#include "bench/frame_loop.h"

namespace {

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
BENCHMARK(BM_main_show_frame);

}  // namespace

BENCHMARK_MAIN();
