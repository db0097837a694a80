// The window host's picture scaler, one frame at a time, for the sizes that
// matter: the default 960 x 720 window, a wide letterboxed one and a large
// one; and a present of changed parts at the default size and at 4K. The counter "hash" is an FNV-1a hash of the scaled picture, so a faster
// scaler that changes a pixel shows at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "display/vga.h"
#include "host/window/changed_parts.h"
#include "host/window/scale.h"
#include "support/fnv1a.h"

namespace {

using namespace window_host;

void scale(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const auto height = static_cast<std::int32_t>(state.range(1));
  std::vector<std::uint8_t> frame(display::frame_bytes);
  std::uint32_t seed = 12345;
  for (auto& p : frame) {
    seed = seed * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(seed >> 16);
  }
  std::uint8_t dac[768];
  for (int i = 0; i < 768; i++) dac[i] = static_cast<std::uint8_t>((i * 7) & 63);
  std::uint32_t lut[256];
  build_lut(dac, pack_xrgb, nullptr, lut);

  scale_plan plan;
  plan_scaling(plan, width, height);
  std::vector<std::uint32_t> surface(static_cast<std::size_t>(width) * height);
  const std::int32_t pitch = width * 4;
  for (auto _ : state) {
    scale_frame(frame.data(), lut, plan, {reinterpret_cast<std::uint8_t*>(surface.data()), pitch});
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(surface.data()),
                                            surface.size() * sizeof surface[0]);
  state.counters["hash"] = static_cast<double>(fnv1a::hash(bytes));
}
BENCHMARK(scale)->Args({960, 720})->Args({1280, 600})->Args({1920, 1440})->Unit(benchmark::kMicrosecond);

// Two frames of the main show's kind: black, then a few scattered pixels
// (2.5 %) lit; and a palette for them.
struct scattered_changes {
  std::vector<std::uint8_t> before = std::vector<std::uint8_t>(display::frame_bytes, 0);
  std::vector<std::uint8_t> after = std::vector<std::uint8_t>(display::frame_bytes, 0);
  std::uint8_t dac[768];
  scattered_changes() {
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < after.size(); i++) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 40 == 0) after[i] = static_cast<std::uint8_t>(1 + (seed >> 24) % 200);
    }
    for (int i = 0; i < 768; i++) dac[i] = static_cast<std::uint8_t>((i * 7) & 63);
  }
};

// Finding what changed between two frames of the main show's kind: a few
// scattered pixels (2.5 %) differ, and with range(0) = 1 one palette entry
// changes colour too, as while the show fades or flashes.
void changes(benchmark::State& state) {
  const scattered_changes frames;
  std::uint32_t before_lut[256], lut[256];
  build_lut(frames.dac, pack_xrgb, nullptr, before_lut);
  build_lut(frames.dac, pack_xrgb, nullptr, lut);
  if (state.range(0) != 0) lut[250] ^= 0x010101u;
  std::vector<source_run> runs;
  std::int32_t covered = 0;
  for (auto _ : state) {
    covered = find_changes(frames.before.data(), before_lut, frames.after.data(), lut, runs);
    benchmark::DoNotOptimize(runs.data());
  }
  state.counters["covered"] = covered;
}
BENCHMARK(changes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A present of changed parts, as the X11 path makes it: what changed, the
// rectangles, packed, drawn into an image of the picture's size. The frames
// are of the main show's kind: scattered pixels (2.5 %) change.
void changed_parts(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const auto height = static_cast<std::int32_t>(state.range(1));
  const scattered_changes frames;
  std::uint32_t lut[256];
  build_lut(frames.dac, pack_xrgb, nullptr, lut);
  scale_plan plan;
  plan_scaling(plan, width, height);
  std::vector<std::uint32_t> image(static_cast<std::size_t>(plan.picture.w) * plan.picture.h);
  std::vector<source_run> runs;
  std::vector<rect> rects;
  std::vector<point> at;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    find_changes(frames.before.data(), lut, frames.after.data(), lut, runs);
    change_rects(plan, runs, rects);
    if (!pack_rects(rects, plan.picture.w, plan.picture.h, at)) state.SkipWithError("the parts do not fit");
    scale_changes(frames.after.data(), lut, plan, runs, at, {reinterpret_cast<std::uint8_t*>(image.data()), plan.picture.w * 4});
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  for (const rect& r : rects) pixels += static_cast<std::int64_t>(r.w) * r.h;
  state.counters["rects"] = static_cast<double>(rects.size());
  state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK(changed_parts)->Args({960, 720})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

}  // namespace
