#include "portable/close_requests.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace portable {

namespace {

// The latest request (a signal's number), 0 for none: set by the handler,
// read anywhere; lock-free, so safe in a signal handler.
std::atomic<int> latest{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool second_ends = true;
// A pipe that the handler writes a byte into, so that a wait in poll wakes;
// never read, so it stays readable. Both ends never block: a full pipe (it
// takes thousands of requests) loses nothing that matters.
int wake[2] = {-1, -1};

void on_signal(int signal) {
  latest.store(signal, std::memory_order_relaxed);
  if (wake[1] >= 0) {
    const int saved = errno;  // the interrupted code's errno is kept
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake[1], &byte, 1);
    errno = saved;
  }
}

}  // namespace

void watch_close_requests(const close_watch& watch) {
  second_ends = watch.second_ends;
  if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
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

std::intptr_t close_request_wake() { return wake[0]; }

}  // namespace portable
