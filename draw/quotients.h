// Exact integer quotients for the triangle walk's set-up, without a divide
// instruction. A triangle needs nine quotients before its first pixel, and
// the flag is 288 small triangles: with the divide unit doing them, the
// set-up cost more than the pixels.
//
//   divide_by_rows(n, rows)   n / rows for a row count, by a reciprocal
//   divide_wide(n, d)         n / d for the gradients, by a double division
//
// Both give exactly what `/` gives: the quotient truncated toward zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "display/vga.h"

namespace draw {

// n / rows for 1 <= rows <= 200 (a triangle's rows lie on the screen) and
// |n| < 2^27, as a multiplication. With M = 2^36 / rows rounded up,
// M * rows = 2^36 + e where 0 <= e < rows < 2^8. For n = q * rows + r
// (0 <= r < rows), n * M / 2^36 = q + (r + n * e / 2^36) / rows, and
// n * e < 2^35 keeps r + n * e / 2^36 below rows: the floor is q. n * M stays
// below 2^63.
inline constexpr int reciprocal_shift = 36;
inline constexpr auto row_reciprocals = [] {
  std::array<std::uint64_t, display::screen_height + 1> table{};
  for (std::size_t rows = 1; rows < table.size(); ++rows)
    table[rows] = ((std::uint64_t{1} << reciprocal_shift) + rows - 1) / rows;
  return table;
}();

inline std::int32_t divide_by_rows(std::int32_t n, std::int32_t rows) {
  const std::uint64_t magnitude = n < 0 ? 0u - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const auto q = static_cast<std::int32_t>((magnitude * row_reciprocals[static_cast<std::size_t>(rows)]) >>
                                           reciprocal_shift);
  return n < 0 ? -q : q;
}

// n / d for |n| < 2^41 and 4096 <= |d| < 2^26, as a double division. A
// double holds n and d exactly, and the division is rounded correctly: it is
// off the true quotient x by at most |x| * 2^-53 < 2^-12 / |d|. A whole x comes
// out exact; any other lies at least 1 / |d| from the whole numbers on either
// side of it, so the result stays between the same two, and truncating it
// gives what truncating x gives.
inline std::int64_t divide_wide(std::int64_t n, std::int32_t d) {
  return static_cast<std::int64_t>(static_cast<double>(n) / static_cast<double>(d));
}

}  // namespace draw
