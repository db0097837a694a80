// The refresh grid of a host on a real clock: the 125875/1796 Hz of mode 13h
// laid over the host's clock (CLOCK_MONOTONIC in the window, performance.now()
// in the page) as a grid of refresh starts from a fixed origin t0.
//
// Refresh k starts at t0 + floor(k * 1796 * 10^9 / 125875) ns, computed from k
// every time in exact integer arithmetic, so the grid never drifts, whatever
// the run's length. The retrace window is the first 8/125875 s (63.5 us) of
// each refresh. retrace_deadline() says what wait_retrace does at a moment:
// inside a retrace window, return at once; otherwise sleep until the start of
// the next refresh. After a stall of several refreshes that is simply the
// next grid point: the missed refreshes are skipped, never caught up in a
// burst of presents.
#pragma once

#include <cstdint>

namespace display {

inline constexpr std::int64_t ns_per_second = 1'000'000'000;

// Start of refresh k >= 0, in ns after t0.
std::int64_t refresh_start(std::int64_t k);
// The refresh in progress elapsed ns (>= 0) after t0.
std::int64_t refresh_at(std::int64_t elapsed);
// Length of the retrace window in ns (63555).
std::int64_t retrace_window_ns();

// For a wait beginning elapsed ns after t0 (negative counts as 0): -1 when it
// returns at once, otherwise the elapsed time (after t0) to sleep until.
std::int64_t retrace_deadline(std::int64_t elapsed);

// As retrace_deadline(), for a host that never presents twice in one refresh
// (the page): presented is the refresh of its last present (-1 before the
// first). A wait that begins in that refresh or earlier, as a clock coarser
// than the retrace window can say long after the window has passed, sleeps
// until the next refresh starts instead of returning at once.
std::int64_t retrace_deadline_after(std::int64_t elapsed, std::int64_t presented);

}  // namespace display
