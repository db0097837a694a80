// The synthesised instruments: their shape (decaying, or a seamless sustain
// loop), their band limit (nothing near the top of a cycle, where a mixer
// without interpolation only makes aliases), and the MOD's limits on a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "music/module.h"

namespace {

struct pitched {
  const char* name;
  int cycle;     // bytes per cycle
  bool sustain;  // loops its last cycle
};

constexpr pitched voices[] = {
    {"bass", 128, false}, {"chord", 64, false}, {"pad", 64, false}, {"lead", 32, true}, {"bell", 32, false},
};
constexpr const char* drums[] = {"kick", "snare", "hat", "openhat", "crash"};

// Power of harmonic k in the cycle of s starting at byte from.
double harmonic_power(const music::sample& s, std::size_t from, int cycle, int k) {
  double re = 0.0;
  double im = 0.0;
  for (int i = 0; i < cycle; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * k * i / cycle;
    re += s.data[from + i] * std::cos(a);
    im += s.data[from + i] * std::sin(a);
  }
  return re * re + im * im;
}

int peak(const music::sample& s, std::size_t from, std::size_t to) {
  int p = 0;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(s.data[i])));
  return p;
}

double mean(const music::sample& s) {
  double sum = 0.0;
  for (std::int8_t b : s.data) sum += b;
  return sum / static_cast<double>(s.data.size());
}

TEST(Instruments, FitTheModLimits) {
  std::vector<std::string> names;
  for (const pitched& v : voices) names.emplace_back(v.name);
  for (const char* d : drums) names.emplace_back(d);
  for (const std::string& name : names) {
    music::sample s;
    ASSERT_TRUE(music::synthesise(name, s)) << name;
    EXPECT_EQ(s.name, name);
    EXPECT_EQ(s.data.size() % 2, 0u) << name;
    EXPECT_LE(s.data.size(), 131070u) << name;
    EXPECT_GE(peak(s, 0, s.data.size()), 100) << name << " uses the bytes' range";
    if (s.loop_length > 0) {
      EXPECT_EQ(s.loop_start % 2, 0u) << name;
      EXPECT_LE(s.loop_start + s.loop_length, s.data.size()) << name;
    } else {
      EXPECT_EQ(s.data[0], 0) << name << ": ProTracker replays the first two bytes after the end";
      EXPECT_EQ(s.data[1], 0) << name;
    }
  }
  music::sample s;
  EXPECT_FALSE(music::synthesise("kazoo", s));
}

TEST(Instruments, PitchedVoicesDecayWithoutAnOffsetOrSustainOnASeamlessLoop) {
  for (const pitched& v : voices) {
    music::sample s;
    ASSERT_TRUE(music::synthesise(v.name, s));
    const std::size_t n = s.data.size();
    ASSERT_EQ(n % v.cycle, 0u) << v.name << " is whole cycles";
    const int attack = peak(s, 0, n / 8);
    if (v.sustain) {
      // The loop is the last cycle; played over and over it joins itself
      // without a step larger than the wave's own steps.
      EXPECT_EQ(s.loop_length, static_cast<std::uint32_t>(v.cycle)) << v.name;
      EXPECT_EQ(s.loop_start + s.loop_length, n) << v.name;
      const int join = std::abs(s.data[n - 1] - s.data[s.loop_start]);
      int largest_step = 0;
      for (std::size_t i = s.loop_start + 1; i < n; ++i)
        largest_step = std::max(largest_step, std::abs(s.data[i] - s.data[i - 1]));
      EXPECT_LE(join, largest_step) << v.name;
      const int held = peak(s, s.loop_start, n);
      EXPECT_LT(held, attack) << v.name << " settles below its attack";
      EXPECT_GT(held, attack / 4) << v.name << " still sounds";
    } else {
      EXPECT_EQ(s.loop_length, 0u) << v.name;
      EXPECT_LT(peak(s, n - n / 8, n), peak(s, 0, n) / 3) << v.name << " has died away";
      EXPECT_LE(std::abs(s.data[n - 1]), 1) << v.name << " ends on silence";
      EXPECT_LT(std::abs(mean(s)), 0.25) << v.name << ": mean in byte steps";
    }
  }
}

TEST(Instruments, PitchedVoicesHoldNothingNearTheTopOfTheirCycle) {
  // Above 0.4 of the cycle length there is only the rounding to bytes:
  // less than a thousandth of the power, at the brightest moment (the
  // attack) and later on.
  for (const pitched& v : voices) {
    music::sample s;
    ASSERT_TRUE(music::synthesise(v.name, s));
    for (const std::size_t from : {static_cast<std::size_t>(v.cycle), s.data.size() / 2 / v.cycle * v.cycle}) {
      double total = 0.0;
      double top = 0.0;
      for (int k = 1; k <= v.cycle / 2; ++k) {
        const double p = harmonic_power(s, from, v.cycle, k);
        total += p;
        if (k > 0.4 * v.cycle) top += p;
      }
      EXPECT_LT(top, total * 1e-3) << v.name << " at byte " << from;
    }
  }
}

TEST(Instruments, DrumsDieAwayWithoutAStepOrAnOffset) {
  for (const char* name : drums) {
    music::sample s;
    ASSERT_TRUE(music::synthesise(name, s));
    const std::size_t n = s.data.size();
    EXPECT_EQ(s.loop_length, 0u) << name;
    EXPECT_LE(std::abs(s.data[n - 1]), 1) << name << " ends on silence";
    EXPECT_LT(peak(s, n - n / 8, n), peak(s, 0, n / 8) / 4) << name;
    EXPECT_LT(std::abs(mean(s)), 0.25) << name << ": mean in byte steps";
  }
}

}  // namespace
