// Child processes for the capture's encoders.
//
// start_child() starts a program from an argument vector through the
// platform layer (portable/process.h: posix_spawnp, or CreateProcessW): the
// name is looked up on PATH when it holds no folder, and no shell is
// involved, so no name given on the command line can become part of a
// command. The child reads stdin from a pipe (or the null device) and gets
// SIGPIPE back at its default (the capture ignores it) and a process group
// of its own (on Windows a console of its own): a Ctrl+C at the terminal, or
// the hang-up of a closed terminal, reaches the capture alone, which then
// ends its encoders in order and leaves a complete file, instead of their
// being killed mid-stream.
//
// The child's stdout and stderr go to a pipe that a thread of the capture
// reads to its end, keeping the last lines in memory. An encoder that fails
// because the disk is full can still say so: a log file on that disk would
// hold nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "capture/stop.h"
#include "portable/process.h"

namespace capture {

struct child_output;  // the reader thread and the lines it keeps (spawn.cpp)

struct child {
  portable::process_id pid = portable::no_process;
  std::shared_ptr<child_output> output;
};

// in_fd: the child's stdin, or -1 for the null device. A child with pid
// no_process and error set ("cannot start NAME: why") when it cannot be
// started.
child start_child(const std::vector<std::string>& args, int in_fd, std::string& error);

// How a wait for a child went.
enum class waited {
  ended,    // it ended by itself
  late,     // a stop's finish deadline passed first (capture/stop.h)
  stalled,  // it ran on for stall_limit after its input was closed
};

// Waits for the child and for the end of its output; its status (0 after a
// normal end; see portable/process.h), or portable::no_status when it cannot
// be waited for. After a stop the wait lasts until finish_deadline() at most,
// and with `bounded` (an encoder whose input has been closed) stall_limit at
// most; a child still running then is ended at once with its process group,
// and how says which bound it met. Once only.
int finish_child(child& c, waited& how, bool bounded = false);
// Ends the child at once, with its process group, and waits for it.
void kill_child(child& c);

// After finish_child: the last count non-empty lines the child wrote, each on
// a line of its own after "\n  " + who + ": ", for an error message; "" when
// it wrote nothing.
std::string last_lines(const child& c, std::size_t count, const std::string& who);
// After finish_child: every line the child wrote that was kept (the last
// kept_lines of them), in order.
std::vector<std::string> kept_lines(const child& c);

// "ended with status 1", "was stopped by signal Killed", ...
std::string describe(int status);

}  // namespace capture
