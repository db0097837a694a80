// Close requests from the system, the same on POSIX and Windows: the user
// asks the program to end (Ctrl+C, a kill, the console window closed), and
// the program ends the normal way at a moment of its own choosing.
//
//   watch_close_requests()   from now on the first SIGINT or SIGTERM (POSIX),
//                            or the first console control event (Windows:
//                            Ctrl+C, Ctrl+Break, the console's close,
//                            log-off, shut-down), only marks a request; a
//                            second Ctrl+C, Ctrl+Break, SIGINT or SIGTERM
//                            ends the program the system's default way,
//                            should the shut-down hang
//   close_requested()        whether a request has come; safe on any thread
//
// SIGTERM never comes on Windows: its console control events do. They are
// handled on a thread the system starts for them. After a console's close,
// log-off or shut-down the system ends the process as soon as the handler
// returns, so the handler does not return: the program's own shut-down,
// which ends the process, or the system's time limit for it (about 5 s)
// ends it.
#pragma once

namespace portable {

void watch_close_requests();
bool close_requested();

}  // namespace portable
