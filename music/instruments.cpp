// The synthesised instruments. Every sample is computed here from a few lines
// of arithmetic, so the module carries nothing that was not made by this code.
//
// A MOD has no envelopes: the shape of a note (its attack, its decay, the
// filter closing on it) is written into the sample itself, and the score adds
// volumes, slides and cuts on top.
//
// Pitched voices are sums of harmonics over a cycle of a fixed number of bytes,
// so every note of the score lands on its pitch: a cycle of N bytes played at
// note C-2 (8287 Hz on a PAL Amiga) sounds at 8287 / N Hz. bass: 128-byte
// cycles (C-1 = C1); chord and pad: 64 (C-2 = C3); lead and bell: 32 (C-2 =
// C4). Each harmonic's weight follows the time since the attack, computed for
// every byte, so the timbre moves smoothly; a voice with a sustain loops its
// last cycle, which is computed with the time held still, so the loop is
// seamless. The others end faded to silence.
//
// MikMod mixes without interpolation: a byte is held until the next one is
// due. That hold mirrors everything in a sample around multiples of the rate
// it plays at, and what lies near half that rate comes back almost as loud as
// itself, as tones that belong to no note. So every harmonic above a fifth
// of the cycle (a fifth of the rate the note plays at) is tapered away,
// reaching nothing at 0.4 of it: whatever the note, the sample holds nothing
// in the band that would only alias. The hold's images of what remains are
// weak (near the multiples of the rate, where the hold's own response has
// its zeros) and are what any non-interpolated MOD has.
//
// Drums are one-shots made for note B-3 (period 113, 31388 Hz), the fastest
// rate ProTracker plays, so their noise can reach 12 kHz and stay clear of
// its own images: kick (a falling sine with a click), snare (two tones and
// noise), hat and open hat (high noise, short and long), crash (a kick under
// a long wash of noise, for the first beat of a section). Noise comes from a
// fixed linear congruential generator and fixed filters, so every build
// writes the same bytes.
#include <algorithm>
#include <cmath>
#include <functional>

#include "music/module.h"

namespace music {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double drum_rate = 31388.0;  // PAL clock 3546895 Hz / period 113 (B-3)
// The rates of the home notes the voices' times are counted at.
constexpr double rate_a1 = 3546895.0 / 508;
constexpr double rate_a2 = 3546895.0 / 254;

std::int8_t to_byte(double v) {
  const double clamped = std::clamp(v, -1.0, 1.0);
  return static_cast<std::int8_t>(std::lround(clamped * 127.0));
}

struct noise {
  std::uint32_t state = 0x2545F491u;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// A second-order filter (the RBJ cookbook's low- and high-pass, Q = 0.707).
struct biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static biquad make(bool high, double cutoff, double rate) {
    const double w = 2.0 * pi * cutoff / rate;
    const double alpha = std::sin(w) / (2.0 * 0.7071);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    biquad f;
    f.b1 = (high ? -(1.0 + c) : (1.0 - c)) / a0;
    f.b0 = f.b2 = (high ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
  }
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Noise between two corner frequencies at the drum rate, both edges of
// fourth order.
struct band_noise {
  noise source;
  biquad h1, h2, l1, l2;
  band_noise(double low, double high)
      : h1(biquad::make(true, low, drum_rate)), h2(h1), l1(biquad::make(false, high, drum_rate)), l2(l1) {}
  double next() { return l2(l1(h2(h1(source.next())))); }
};

// A first-order high-pass at 20 Hz over a whole sample played at rate: a
// decaying sound leaves no offset behind.
void remove_offset(std::vector<double>& wave, double rate) {
  const double keep = 1.0 - 2.0 * pi * 20.0 / rate;
  double last_in = 0.0;
  double last_out = 0.0;
  for (double& w : wave) {
    last_out = w - last_in + keep * last_out;
    last_in = w;
    w = last_out;
  }
}

// Weight of harmonic k of a cycle of length bytes: whole up to a fifth of
// the cycle, a raised cosine down to nothing at 0.4 of it (see above).
double band_limit(int k, int length) {
  const double x = static_cast<double>(k) / length;
  if (x <= 0.2) return 1.0;
  if (x >= 0.4) return 0.0;
  return 0.5 + 0.5 * std::cos(pi * (x - 0.2) / 0.2);
}

struct voice {
  int length;           // bytes per cycle
  double rate;          // the rate t is counted at: the voice's home note
  double seconds;       // length of the sample at that rate
  bool sustain;         // loop the last cycle, else fade out at the end
  std::function<double(int, double)> harmonic;  // weight of harmonic k at time t
  std::function<double(double)> level;          // amplitude at time t
};

void build_voice(sample& out, const voice& v) {
  const int cycles = std::max(2, static_cast<int>(v.seconds * v.rate / v.length));
  const int count = cycles * v.length;
  const int harmonics = static_cast<int>(0.4 * v.length);
  std::vector<double> wave(static_cast<std::size_t>(count), 0.0);
  std::vector<double> weight(static_cast<std::size_t>(harmonics) + 1, 0.0);
  for (int i = 0; i < count; ++i) {
    // The weights follow the time byte by byte, except in the loop cycle,
    // which keeps those of its first byte.
    const int frozen = v.sustain && i >= count - v.length ? count - v.length : i;
    const double t = frozen / v.rate;
    if (i == frozen)
      for (int k = 1; k <= harmonics; ++k) weight[k] = v.harmonic(k, t) * band_limit(k, v.length);
    double sum = 0.0;
    for (int k = 1; k <= harmonics; ++k) sum += weight[k] * std::sin(2.0 * pi * k * (i % v.length) / v.length);
    wave[i] = sum * v.level(t);
  }
  // A decay makes a wave lopsided (a saw's first half-cycle outweighs the
  // rest): a voice without a loop to keep periodic goes through the high-pass
  // the drums do.
  if (!v.sustain) remove_offset(wave, v.rate);
  double peak = 0.0;
  for (const double w : wave) peak = std::max(peak, std::abs(w));
  out.data.assign(static_cast<std::size_t>(count), 0);
  const int fade = v.sustain ? 0 : std::min(count / 4, 4 * v.length);
  for (int i = 0; i < count; ++i) {
    const double tail = i >= count - fade ? static_cast<double>(count - i) / fade : 1.0;
    out.data[i] = to_byte(wave[i] / peak * tail);
  }
  if (v.sustain) {
    out.loop_start = static_cast<std::uint32_t>(count - v.length);
    out.loop_length = static_cast<std::uint32_t>(v.length);
  } else {
    // ProTracker loops over the first two bytes once an unlooped sample has
    // ended: keep them silent.
    out.data[0] = out.data[1] = 0;
  }
}

void one_shot(sample& out, double seconds, const std::function<double(double)>& voice) {
  const auto count = static_cast<std::size_t>(seconds * drum_rate) & ~std::size_t{1};
  std::vector<double> wave(count, 0.0);
  for (std::size_t i = 2; i < count; ++i) wave[i] = voice(static_cast<double>(i) / drum_rate);
  remove_offset(wave, drum_rate);
  double peak = 0.0;
  for (const double w : wave) peak = std::max(peak, std::abs(w));
  // The last 5 ms fade out, so no hit ends on a step.
  const std::size_t fade = static_cast<std::size_t>(0.005 * drum_rate);
  out.data.assign(count, 0);
  for (std::size_t i = 2; i < count; ++i) {
    const double tail = i + fade >= count ? static_cast<double>(count - i) / fade : 1.0;
    out.data[i] = to_byte(wave[i] / peak * tail);
  }
}

// The kick's body: a sine falling from 180 to 50 Hz, a little driven.
struct kick_body {
  double phase = 0.0;
  double operator()(double t) {
    const double f = 50.0 + 130.0 * std::exp(-t / 0.03);
    phase += 2.0 * pi * f / drum_rate;
    return std::tanh(1.8 * std::sin(phase) * std::exp(-t / 0.16)) / std::tanh(1.8);
  }
};

}  // namespace

bool synthesise(const std::string& instrument, sample& out) {
  out = sample{};
  out.name = instrument;
  if (instrument == "bass") {
    // A picked bass: saw with a touch of square, its filter closing fast,
    // dying out over a second at A-1.
    build_voice(out, {128, rate_a1, 1.3, false,
                      [](int k, double t) {
                        const double cut = 3.0 + 16.0 * std::exp(-t / 0.07);
                        return (1.0 + (k % 2 == 1 ? 0.4 : 0.0)) / k * std::exp(-k / cut);
                      },
                      [](double t) { return std::exp(-t / 0.5); }});
  } else if (instrument == "chord") {
    // A plucked pulse of 30 % duty with some saw in it, its highs lifted
    // (1 / k^0.7 instead of 1 / k), brighter still at the attack: the
    // arpeggio's voice, a short note on every hit.
    build_voice(out, {64, rate_a2, 1.0, false,
                      [](int k, double t) {
                        const double cut = 10.0 + 20.0 * std::exp(-t / 0.1);
                        return (std::abs(std::sin(pi * k * 0.3)) + 0.4) / std::pow(k, 0.7) * std::exp(-k / cut);
                      },
                      [](double t) { return 0.08 + 0.92 * std::exp(-t / 0.22); }});
  } else if (instrument == "pad") {
    // The soft chords of the intro and the breaks: a rounded wave that
    // swells in over a quarter second and fades over one and a half.
    build_voice(out, {64, rate_a2, 1.6, false,
                      [](int k, double) { return (k % 2 == 1 ? 1.0 : 0.35) / (k * k) * (k <= 6 ? 1.0 : 0.0); },
                      [](double t) { return (1.0 - std::exp(-t / 0.09)) * std::exp(-t / 0.9); }});
  } else if (instrument == "lead") {
    // Square and saw with their highs lifted (1 / k^0.75), struck: brighter
    // for a moment, then settling to a sustain at half its peak that the
    // score ends with a cut, a volume change or the next note.
    build_voice(out, {32, rate_a2, 1.2, true,
                      [](int k, double t) {
                        const double cut = 12.0 + 16.0 * std::exp(-t / 0.12);
                        const double square = (k % 2 == 1) ? 1.0 : 0.0;
                        return (square + 0.6) / std::pow(k, 0.75) * std::exp(-k / cut);
                      },
                      [](double t) { return 0.5 + 0.5 * std::exp(-t / 0.3); }});
  } else if (instrument == "bell") {
    // A mallet: the fundamental and the twelfth ring on, the octave and the
    // double octave die fast. The intro's motif, the builds, the second
    // chorus's counter-line and the second break.
    build_voice(out, {32, rate_a2, 1.0, false,
                      [](int k, double t) {
                        switch (k) {
                          case 1: return 1.0;
                          case 2: return 0.5 * std::exp(-t / 0.08);
                          case 3: return 0.35 * std::exp(-t / 0.5);
                          case 4: return 0.4 * std::exp(-t / 0.04);
                          case 6: return 0.15 * std::exp(-t / 0.03);
                          default: return 0.0;
                        }
                      },
                      [](double t) { return std::exp(-t / 0.45); }});
  } else if (instrument == "kick") {
    kick_body body;
    band_noise click(200.0, 5000.0);
    one_shot(out, 0.32, [&](double t) { return body(t) + (t < 0.004 ? 0.5 * click.next() : 0.0); });
  } else if (instrument == "snare") {
    band_noise hiss(1200.0, 9000.0);
    one_shot(out, 0.28, [&hiss](double t) {
      const double tone = 0.6 * std::sin(2.0 * pi * 185.0 * t) + 0.35 * std::sin(2.0 * pi * 330.0 * t);
      return tone * std::exp(-t / 0.04) + 1.6 * hiss.next() * std::exp(-t / 0.075);
    });
  } else if (instrument == "hat" || instrument == "openhat") {
    const double decay = instrument == "hat" ? 0.018 : 0.16;
    band_noise hiss(6500.0, 12500.0);
    one_shot(out, instrument == "hat" ? 0.09 : 0.4,
             [&hiss, decay](double t) { return hiss.next() * std::exp(-t / decay); });
  } else if (instrument == "crash") {
    kick_body body;
    band_noise wash(3500.0, 12500.0);
    one_shot(out, 0.8, [&](double t) {
      return 0.8 * body(t) + 1.3 * wash.next() * (std::exp(-t / 0.3) + 0.6 * std::exp(-t / 0.05));
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace music
