#include "portable/close_requests.h"

#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#endif

namespace portable {

namespace {

// Set by the handler, read anywhere: lock-free, so safe in a signal handler.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second one goes on to the default handler, which ends the process.
      return requested.exchange(true) ? FALSE : TRUE;
    default:
      // The console's close, log-off, shut-down: the process ends when this
      // returns, so it waits while the show shuts down and ends the process.
      requested.store(true);
      ::Sleep(INFINITE);
      return TRUE;
  }
}

#else

void on_signal(int) { requested.store(true, std::memory_order_relaxed); }

#endif

}  // namespace

void watch_close_requests() {
#ifdef _WIN32
  // Ctrl+C is taken even where the parent started the program with it off
  // (a new process group), as SIGINT is where it was inherited ignored.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool close_requested() { return requested.load(std::memory_order_relaxed); }

}  // namespace portable
