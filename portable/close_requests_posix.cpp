#include "portable/close_requests.h"

#include <atomic>

#include <signal.h>
#include <string.h>

namespace portable {

namespace {

// The latest request (a signal's number), 0 for none: set by the handler,
// read anywhere; lock-free, so safe in a signal handler.
std::atomic<int> latest{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool second_ends = true;

void on_signal(int signal) { latest.store(signal, std::memory_order_relaxed); }

}  // namespace

void watch_close_requests(const close_watch& watch) {
  second_ends = watch.second_ends;
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Once, then the default; or every time, system calls resumed after it
  // (as signal() installs a handler).
  action.sa_flags = watch.second_ends ? SA_RESETHAND : SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (watch.hang_up_and_quit) {
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
  }
}

bool close_requested() { return latest.load(std::memory_order_relaxed) != 0; }

std::string close_request_name() {
  const int code = latest.load(std::memory_order_relaxed);
  if (code == 0) return "";
  const char* abbreviation = sigabbrev_np(code);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "a signal";
}

}  // namespace portable
