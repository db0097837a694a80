/*
 * Times presents by index: begin() appends entry n, then end() and taken() fill in that same
 * entry, in either order. They share one start reading of the processor clock, so each end() must
 * follow its begin() on the same thread, before the next begin(). Nothing here locks, so calls
 * must not overlap.
 */
#include "host/window/present_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/clock.h"

namespace window_host {
namespace {

// Room for about a quarter of an hour of presents before the first growth.
constexpr std::size_t first_room = 1 << 16;

}  // namespace

void present_log::open_from_environment() {
  const char* path = std::getenv("TRILLDAX_PRESENT_LOG");
  if (path == nullptr || path[0] == '\0') return;
  path_ = path;
  entries_.reserve(first_room);
}

void present_log::begin(std::uint64_t n) {
  if (path_.empty()) return;
  // Numbers come in order from 0, so the entry is the next one.
  if (n != entries_.size()) return;
  entries_.push_back({portable::monotonic_ns(), 0, 0});
  // Read after the push_back, so that a growing vector is not counted as the present's work.
  cpu_at_begin_ = portable::thread_cpu_ns();
}

void present_log::end(std::uint64_t n) {
  if (path_.empty() || n >= entries_.size()) return;
  entries_[n].work += portable::thread_cpu_ns() - cpu_at_begin_;
}

void present_log::taken(std::uint64_t n, std::int64_t taken_ns, std::int64_t work_ns) {
  // no_present, the largest 64-bit number, stops here too, so the black picture gets no entry.
  if (path_.empty() || n >= entries_.size()) return;
  entries_[n].taken = taken_ns;
  // Added to end()'s share: 300 ns there and 500 here make 800.
  entries_[n].work += work_ns;
}

void present_log::write() {
  if (path_.empty()) return;
  std::FILE* out = std::fopen(path_.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "trilldax: cannot write the present log %s: %s\n", path_.c_str(), std::strerror(errno));
    path_.clear();
    return;
  }
  for (const entry& e : entries_)
    std::fprintf(out, "%lld %lld %lld\n", static_cast<long long>(e.begun), static_cast<long long>(e.taken),
                 static_cast<long long>(e.work));
  // Buffered lines may be written only now, so a full disk can first show here.
  if (std::fclose(out) != 0)
    std::fprintf(stderr, "trilldax: cannot write the present log %s: %s\n", path_.c_str(), std::strerror(errno));
  path_.clear();
}

}  // namespace window_host
