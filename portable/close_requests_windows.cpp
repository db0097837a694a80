#include "portable/close_requests.h"

#include <atomic>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace portable {

namespace {

// The latest request (a console event's code plus one), 0 for none: set by
// the handler, on a thread of the system's, read anywhere; lock-free.
std::atomic<int> latest{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool second_ends = true;
// Set at the first request, for waits that watch it (manual reset: it stays set).
HANDLE wake = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  const int before = latest.exchange(static_cast<int>(event) + 1);
  if (wake != nullptr) ::SetEvent(wake);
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

}  // namespace

void watch_close_requests(const close_watch& watch) {
  second_ends = watch.second_ends;
  if (wake == nullptr) wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Ctrl+C is taken even where the parent started the program with it off
  // (a new process group), as SIGINT is where it was inherited ignored.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool close_requested() { return latest.load(std::memory_order_relaxed) != 0; }

std::string close_request_name() {
  const int code = latest.load(std::memory_order_relaxed);
  if (code == 0) return "";
  switch (static_cast<DWORD>(code - 1)) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "the console's close";
    case CTRL_LOGOFF_EVENT: return "log-off";
    case CTRL_SHUTDOWN_EVENT: return "shut-down";
    default: return "a console event";
  }
}

std::intptr_t close_request_wake() { return reinterpret_cast<std::intptr_t>(wake); }

}  // namespace portable
