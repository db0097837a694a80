/*
 * Holds one process-wide stop time and bounds pipe writes by it. stopping() latches the time when
 * a close request is first seen, finish_deadline() derives a fixed end from it, and
 * send_to_child() asks again before each wait, so a stop arriving mid-write still cuts it short.
 */
#include "capture/stop.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "portable/close_requests.h"
#include "portable/process.h"

namespace capture {

namespace {

// The stop's time in steady-clock ticks, 0 before it.
std::atomic<clock::rep> stopped_at{0};

std::atomic<bool> out_of_memory{false};

}  // namespace

void note_out_of_memory() { out_of_memory = true; }
bool ran_out_of_memory() { return out_of_memory; }

bool stopping() {
  if (stopped_at.load(std::memory_order_acquire) != 0) return true;
  if (!portable::close_requested()) return false;
  clock::rep none = 0;
  // At least 1, because 0 in stopped_at means no stop yet.
  const clock::rep now = std::max<clock::rep>(clock::now().time_since_epoch().count(), 1);
  // Of several threads arriving together only one replaces the 0, so later calls cannot push the
  // deadline back.
  stopped_at.compare_exchange_strong(none, now, std::memory_order_acq_rel);
  return true;
}

clock::time_point finish_deadline() {
  if (!stopping()) return clock::time_point::max();
  return clock::time_point(clock::duration(stopped_at.load(std::memory_order_acquire))) + finish_budget;
}

sent send_to_child(int fd, const void* bytes, std::size_t count, std::error_code& ec,
                   const std::atomic<bool>* give_up) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // Restarted whenever bytes are taken, so a slow but moving encoder never counts as stalled.
  auto last_taken = clock::now();
  while (count > 0) {
    const auto now = clock::now();
    const auto deadline = finish_deadline();
    if (now >= deadline || (give_up != nullptr && give_up->load())) return sent::late;
    if (now - last_taken >= stall_limit) return sent::stalled;
    // Woken at a stop, to see the deadline it sets.
    auto until = std::min(deadline, last_taken + stall_limit);
    if (give_up != nullptr) until = std::min(until, now + std::chrono::milliseconds(100));
    // The cast truncates: 0.4 ms left would become a zero wait, and the added millisecond makes it
    // 1.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
    const std::size_t done = portable::write_to_pipe(fd, p, count, wait, ec);
    if (ec) return sent::broken;
    if (done > 0) {
      p += done;
      count -= done;
      last_taken = clock::now();
    }
  }
  return sent::all;
}

}  // namespace capture
