#include "portable/close_requests.h"

#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <string.h>
#endif

namespace portable {

namespace {

// The latest request (a signal's number, or a console event's code plus
// one), 0 for none: set by the handler, read anywhere; lock-free, so safe in
// a signal handler.
std::atomic<int> latest{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool second_ends = true;

#ifdef _WIN32

BOOL WINAPI on_console_event(DWORD event) {
  const int before = latest.exchange(static_cast<int>(event) + 1);
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second one goes on to the default handler, which ends the process.
      return second_ends && before != 0 ? FALSE : TRUE;
    default:
      // The console's close, log-off, shut-down: the process ends when this
      // returns, so it waits while the program shuts down and ends it.
      ::Sleep(INFINITE);
      return TRUE;
  }
}

#else

void on_signal(int signal) { latest.store(signal, std::memory_order_relaxed); }

#endif

}  // namespace

void watch_close_requests(const close_watch& watch) {
  second_ends = watch.second_ends;
#ifdef _WIN32
  // Ctrl+C is taken even where the parent started the program with it off
  // (a new process group), as SIGINT is where it was inherited ignored.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
#else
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
#endif
}

bool close_requested() { return latest.load(std::memory_order_relaxed) != 0; }

std::string close_request_name() {
  const int code = latest.load(std::memory_order_relaxed);
  if (code == 0) return "";
#ifdef _WIN32
  switch (static_cast<DWORD>(code - 1)) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "the console's close";
    case CTRL_LOGOFF_EVENT: return "log-off";
    case CTRL_SHUTDOWN_EVENT: return "shut-down";
    default: return "a console event";
  }
#else
  const char* abbreviation = sigabbrev_np(code);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "a signal";
#endif
}

}  // namespace portable
