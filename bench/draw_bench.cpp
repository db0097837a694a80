// Benchmarks of the drawing primitives under the show's own loads: a frame of
// the waving flag (288 textured triangles) and a frame of the scroller (the
// scroll text through draw_string). Each reports pixels written per second and
// a hash of the picture it draws, so a faster version that changes a pixel is
// seen at once.
//
//   build/bin/draw_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "bench/draw_loads.h"
#include "display/vga.h"
#include "draw/font.h"
#include "support/fnv1a.h"

namespace {

std::string hex(std::uint64_t h) {
  char s[24];
  std::snprintf(s, sizeof s, "%016" PRIx64, h);
  return s;
}

// A flag frame per wave phase; the benchmark runs through all 256, as the
// show does, so no one frame's shape dominates.
void BM_FlagFrame(benchmark::State& state) {
  std::vector<draw_bench::flag_frame> frames;
  for (int phase = 0; phase < 256; ++phase) frames.push_back(draw_bench::build_flag_frame(phase));
  const std::vector<std::uint8_t> left = draw_bench::make_texture(0);
  const std::vector<std::uint8_t> right = draw_bench::make_texture(91);
  std::vector<std::uint8_t> buffer(display::frame_bytes, 0);

  // Pixels per phase, and the hash of phase 0's picture.
  std::vector<std::int64_t> pixels(256);
  std::uint64_t hash = 0;
  for (int phase = 0; phase < 256; ++phase) {
    pixels[phase] = draw_bench::flag_frame_pixels(frames[phase]);
    if (phase != 0) continue;
    std::vector<std::uint8_t> b(display::frame_bytes, 0);
    draw_bench::draw_flag_frame(b.data(), frames[phase], left.data(), right.data());
    hash = fnv1a::hash(b);
  }

  std::int64_t written = 0;
  int phase = 0;
  for (auto _ : state) {
    draw_bench::draw_flag_frame(buffer.data(), frames[phase], left.data(), right.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    written += pixels[phase];
    phase = (phase + 1) & 255;
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
  state.counters["px/frame"] = static_cast<double>(written) / static_cast<double>(state.iterations());
  state.SetLabel("phase 0 hash " + hex(hash));
}
BENCHMARK(BM_FlagFrame);

// The scroller at every position of one pass, from x = 320 down to the last
// glyph leaving the screen.
void BM_ScrollerFrame(benchmark::State& state) {
  const std::span<const std::uint8_t> sheet(assets::font_sheet, assets::font_sheet_bytes);
  const char* text = assets::scroll_text;
  const auto period = static_cast<std::int32_t>(16 * std::strlen(text) + 336);
  std::vector<std::uint8_t> buffer(display::frame_bytes, 0);

  std::vector<std::int64_t> pixels(static_cast<std::size_t>(period));
  std::uint64_t hash = 0;
  for (std::int32_t frame = 0; frame < period; ++frame) {
    std::vector<std::uint8_t> b(display::frame_bytes, 0);
    draw::draw_string_from(sheet, b.data(), text, display::screen_width - frame, 50, 60);
    for (const std::uint8_t p : b) pixels[frame] += p != 0;
    if (frame == 400) hash = fnv1a::hash(b);
  }

  std::int64_t written = 0;
  std::int32_t frame = 0;
  for (auto _ : state) {
    draw::draw_string_from(sheet, buffer.data(), text, display::screen_width - frame, 50, 60);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    written += pixels[frame];
    if (++frame == period) frame = 0;
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
  state.counters["px/frame"] = static_cast<double>(written) / static_cast<double>(state.iterations());
  state.SetLabel("frame 400 hash " + hex(hash));
}
BENCHMARK(BM_ScrollerFrame);

}  // namespace

BENCHMARK_MAIN();
