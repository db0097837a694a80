// Close requests from the system, the same on POSIX and Windows: the user
// asks the program to end (Ctrl+C, a kill, the console window closed), and
// the program ends the normal way at a moment of its own choosing.
//
//   watch_close_requests(watch)  from now on SIGINT and SIGTERM (with
//                                watch.hang_up_and_quit SIGHUP and SIGQUIT
//                                too) on POSIX, or the console's control
//                                events on Windows (Ctrl+C, Ctrl+Break, the
//                                console's close, log-off, shut-down), only
//                                mark a request. With watch.second_ends, the
//                                second Ctrl+C, Ctrl+Break or signal ends the
//                                program the system's default way, should
//                                the shut-down hang; otherwise each is one
//                                more request.
//   close_requested()            whether a request has come; safe on any
//                                thread
//   close_request_name()         the latest one's name: "SIGINT", "SIGTERM",
//                                ..., on Windows "Ctrl+C", "Ctrl+Break", "the
//                                console's close", "log-off", "shut-down";
//                                "" when none has come
//   close_request_wake()         what a wait may watch to wake at the first
//                                request: on POSIX a descriptor that is
//                                readable from then on (for poll), on Windows
//                                an event's handle that is set from then on;
//                                -1 (POSIX) or 0 (Windows) before
//                                watch_close_requests
//
// SIGTERM never comes on Windows: its console control events do. They are
// handled on a thread the system starts for them. After a console's close,
// log-off or shut-down the system ends the process as soon as the handler
// returns, so the handler does not return: the program's own shut-down,
// which ends the process, or the system's time limit for it (about 5 s)
// ends it.
#pragma once

#include <cstdint>
#include <string>

namespace portable {

struct close_watch {
  bool hang_up_and_quit = false;
  bool second_ends = true;
};

void watch_close_requests(const close_watch& watch = {});
bool close_requested();
std::string close_request_name();
std::intptr_t close_request_wake();

}  // namespace portable
