// The stop, and the bounds on every wait for an encoder.
//
// A close request (SIGINT, SIGTERM, SIGHUP, SIGQUIT; on Windows Ctrl+C,
// Ctrl+Break, the console's close) ends the capture within stop_budget,
// whatever its encoders do: the show ends at its next frame, and every
// encoder then has until finish_deadline() to take the frames and the sound
// still owed to it and to end. An encoder that has not is ended at once
// (portable::kill_process) and its output dropped, which leaves the rest of
// the budget for removing what it made.
//
// Every write to an encoder's pipe goes through send_to_child, which waits
// in poll (portable::write_to_pipe) and wakes at the request itself, so no
// write can hold the capture past the deadline. An encoder that takes no
// input for stall_limit, with no stop, has stalled: the capture fails.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <system_error>

namespace capture {

using clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds stop_budget{2000};
inline constexpr std::chrono::milliseconds finish_budget{1500};
inline constexpr std::chrono::seconds stall_limit{60};

// Whether a close request has come; the first call that sees it notes the
// time, from which finish_deadline() counts. Safe on any thread.
bool stopping();
// stopping()'s time + finish_budget, or clock::time_point::max() before it.
clock::time_point finish_deadline();

// Out of memory anywhere (a thread, an encoder's start): noted by whoever
// meets it, on any thread, so that the session drops every output.
void note_out_of_memory();
bool ran_out_of_memory();

enum class sent {
  all,      // every byte reached the pipe
  broken,   // the write failed (ec: EPIPE when the encoder has ended)
  stalled,  // no byte taken for stall_limit
  late,     // the finish deadline after a stop passed first
};

// Writes all count bytes to fd, the write end of a portable::make_input_pipe.
// With give_up, a wait also ends (as late) within a tenth of a second of its
// being set: another thread has given the output up.
sent send_to_child(int fd, const void* bytes, std::size_t count, std::error_code& ec,
                   const std::atomic<bool>* give_up = nullptr);

}  // namespace capture
