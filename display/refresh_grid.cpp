#include "display/refresh_grid.h"

#include "display/vga.h"

namespace display {
namespace {

// 125875 refreshes take exactly 1796 s: whole such periods are split off
// first, so the products below stay within 64 bits for centuries of running.
constexpr std::int64_t period_refreshes = ticks_per_second;              // 125875
constexpr std::int64_t period_ns = ticks_per_refresh * ns_per_second;    // 1796 s

}  // namespace

std::int64_t refresh_start(std::int64_t k) {
  const std::int64_t periods = k / period_refreshes;
  const std::int64_t within = k % period_refreshes;
  return periods * period_ns + within * period_ns / period_refreshes;
}

std::int64_t refresh_at(std::int64_t elapsed) {
  const std::int64_t periods = elapsed / period_ns;
  const std::int64_t within = elapsed % period_ns;
  std::int64_t k = periods * period_refreshes + within * period_refreshes / period_ns;
  // Refresh starts are rounded down to whole ns; a moment in the last fraction
  // of a ns before the exact start already belongs to the next refresh.
  if (refresh_start(k + 1) <= elapsed) k += 1;
  return k;
}

std::int64_t retrace_window_ns() { return retrace_ticks * ns_per_second / ticks_per_second; }

std::int64_t retrace_deadline(std::int64_t elapsed) {
  if (elapsed < 0) elapsed = 0;  // a clock read before t0 is the grid's start
  const std::int64_t k = refresh_at(elapsed);
  if (elapsed - refresh_start(k) < retrace_window_ns()) return -1;
  return refresh_start(k + 1);
}

std::int64_t retrace_deadline_after(std::int64_t elapsed, std::int64_t presented) {
  if (elapsed < 0) elapsed = 0;
  if (refresh_at(elapsed) <= presented) return refresh_start(presented + 1);
  return retrace_deadline(elapsed);
}

}  // namespace display
