// The synthesised instruments. Every sample is computed here from a few lines
// of arithmetic, so the module carries nothing that was not made by this code.
//
// Pitched instruments are built from whole cycles of a fixed length, so each
// note of the score lands on its pitch and a loop over the last cycle is
// seamless: a cycle of N bytes played at note C-2 (8287 Hz on a PAL Amiga)
// sounds at 8287 / N Hz. bass: 128-byte cycles (C-1 = C1); chord: 64 (C-2 =
// C3); lead: 32 (C-2 = C4). Each starts bright and loud and settles over its
// first cycles into the looped tone, as a filter envelope would.
//
// Drums are one-shots made for note C-3 (16574 Hz): kick (a falling sine
// with a click), snare (a tone and noise), hat (differentiated noise).
// Noise comes from a fixed linear congruential generator, so every build
// writes the same bytes.
#include <algorithm>
#include <cmath>
#include <functional>

#include "music/module.h"

namespace music {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double drum_rate = 16574.0;

std::int8_t to_byte(double v) {
  // Clamp: the sums of harmonics overshoot their nominal peak a little.
  const double clamped = std::clamp(v, -1.0, 1.0);
  return static_cast<std::int8_t>(std::lround(clamped * 120.0));
}

struct noise {
  std::uint32_t state = 0x2545F491u;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// cycles whole cycles of length bytes; shape(k, c) is the weight of harmonic
// k in cycle c, level(c) its amplitude. The last cycle is looped.
void build_cycles(sample& out, int length, int cycles, const std::function<double(int, int)>& shape,
                  const std::function<double(int)>& level) {
  out.data.assign(static_cast<std::size_t>(length) * cycles, 0);
  const int harmonics = length / 2 - 1;  // below the cycle's Nyquist limit
  for (int c = 0; c < cycles; ++c) {
    double peak = 0.0;
    std::vector<double> cycle(length, 0.0);
    for (int i = 0; i < length; ++i) {
      for (int k = 1; k <= harmonics; ++k) cycle[i] += shape(k, c) * std::sin(2.0 * pi * k * i / length);
      peak = std::max(peak, std::abs(cycle[i]));
    }
    for (int i = 0; i < length; ++i)
      out.data[static_cast<std::size_t>(c) * length + i] = to_byte(peak > 0.0 ? cycle[i] / peak * level(c) : 0.0);
  }
  out.loop_start = static_cast<std::uint32_t>(length * (cycles - 1));
  out.loop_length = static_cast<std::uint32_t>(length);
}

void one_shot(sample& out, double seconds, const std::function<double(double, noise&)>& voice) {
  noise n;
  const auto count = static_cast<std::size_t>(seconds * drum_rate) & ~std::size_t{1};
  out.data.assign(count, 0);
  // The first two bytes stay zero: ProTracker loops over them once an
  // unlooped sample has ended.
  for (std::size_t i = 2; i < count; ++i) out.data[i] = to_byte(voice(static_cast<double>(i) / drum_rate, n));
}

}  // namespace

bool synthesise(const std::string& instrument, sample& out) {
  out = sample{};
  out.name = instrument;
  if (instrument == "bass") {
    // A saw whose upper harmonics close down over the first cycles.
    build_cycles(
        out, 128, 24,
        [](int k, int c) { return std::exp(-k / (2.5 + 14.0 * std::exp(-c / 5.0))) / k; },
        [](int c) { return 0.65 + 0.35 * std::exp(-c / 6.0); });
  } else if (instrument == "chord") {
    // A pulse of a quarter duty, softened over time: the arpeggio's voice.
    build_cycles(
        out, 64, 40,
        [](int k, int c) { return std::sin(pi * k * 0.25) / k * std::exp(-k / (3.0 + 10.0 * std::exp(-c / 8.0))); },
        [](int c) { return 0.45 + 0.55 * std::exp(-c / 10.0); });
  } else if (instrument == "lead") {
    // Square and saw together, bright at the attack, then steady.
    build_cycles(
        out, 32, 48,
        [](int k, int c) {
          const double square = (k % 2 == 1) ? 1.0 / k : 0.0;
          return (square + 0.5 / k) * std::exp(-k / (4.0 + 8.0 * std::exp(-c / 10.0)));
        },
        [](int c) { return 0.8 + 0.2 * std::exp(-c / 12.0); });
  } else if (instrument == "kick") {
    double phase = 0.0;
    one_shot(out, 0.30, [&phase](double t, noise& n) {
      const double f = 48.0 + 140.0 * std::exp(-t / 0.025);
      phase += 2.0 * pi * f / drum_rate;
      const double click = t < 0.003 ? n.next() * 0.6 : 0.0;
      return std::sin(phase) * std::exp(-t / 0.11) * 1.1 + click;
    });
  } else if (instrument == "snare") {
    double last = 0.0;
    one_shot(out, 0.22, [&last](double t, noise& n) {
      const double white = n.next();
      const double bright = white - 0.5 * last;  // a gentle lift of the highs
      last = white;
      return bright * 0.75 * std::exp(-t / 0.055) + std::sin(2.0 * pi * 185.0 * t) * 0.7 * std::exp(-t / 0.035);
    });
  } else if (instrument == "hat") {
    double last = 0.0;
    one_shot(out, 0.07, [&last](double t, noise& n) {
      const double white = n.next();
      const double high = white - last;  // first difference: highs only
      last = white;
      return high * 0.6 * std::exp(-t / 0.014);
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace music
