// The set-up's quotients against `/` itself, over every divisor they are
// for: the numerators on both sides of every multiple near the ends of the
// range (where a rounding error would show first), and seeded ones between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "draw/quotients.h"

namespace {

TEST(Quotients, ByRowsAsSlashDoesForEveryRowCount) {
  constexpr std::int32_t limit = (1 << 27) - 1;
  std::mt19937 gen{7};
  std::uniform_int_distribution<std::int32_t> any(-limit, limit);
  for (std::int32_t rows = 1; rows <= 200; ++rows) {
    for (std::int32_t q : {0, 1, 2, limit / rows - 1, limit / rows}) {
      for (std::int32_t r : {-1, 0, 1}) {
        const std::int64_t n = std::int64_t{q} * rows + r;
        if (n > limit) continue;
        for (std::int32_t sign : {1, -1}) {
          const auto m = static_cast<std::int32_t>(sign * n);
          ASSERT_EQ(draw::divide_by_rows(m, rows), m / rows) << m << " / " << rows;
        }
      }
    }
    for (int i = 0; i < 20000; ++i) {
      const std::int32_t m = any(gen);
      ASSERT_EQ(draw::divide_by_rows(m, rows), m / rows) << m << " / " << rows;
    }
  }
}

TEST(Quotients, WideAsSlashDoesOverItsRange) {
  constexpr std::int64_t limit = (std::int64_t{1} << 41) - 1;
  constexpr std::int32_t lo = 4096, hi = (1 << 26) - 1;
  std::mt19937_64 gen{11};
  std::uniform_int_distribution<std::int64_t> any(-limit, limit);
  std::uniform_int_distribution<std::int32_t> divisor(lo, hi);
  const auto check = [](std::int64_t n, std::int32_t d) {
    for (std::int64_t m : {n, -n})
      for (std::int32_t e : {d, -d}) ASSERT_EQ(draw::divide_wide(m, e), m / e) << m << " / " << e;
  };
  for (std::int32_t d : {lo, lo + 1, 65535, 65536, 65537, 20971520, hi - 1, hi}) {
    for (std::int64_t q : {std::int64_t{0}, std::int64_t{1}, limit / d - 1, limit / d})
      for (std::int64_t r : {-1, 0, 1})
        if (const std::int64_t n = q * d + r; n >= 0 && n <= limit) check(n, d);
  }
  for (int i = 0; i < 2000000; ++i) {
    const std::int32_t d = divisor(gen);
    const std::int64_t n = any(gen);
    // Next to a multiple half of the time: where a quotient is nearly whole.
    const std::int64_t m = i % 2 ? n : std::max<std::int64_t>(0, n / d * d + (i % 4) - 2);
    check(std::min(m, limit), d);
  }
}

}  // namespace
