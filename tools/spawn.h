// Child processes for the capture's encoders.
//
// spawn() starts a program from an argument vector through posix_spawnp: the
// name is looked up on PATH when it holds no slash, and no shell is involved,
// so no name given on the command line can become part of a command. The
// child reads stdin from a pipe (or /dev/null), writes stdout and stderr to a
// log file (or /dev/null), gets SIGPIPE back at its default (the capture
// ignores it) and a process group of its own: a Ctrl+C at the terminal
// reaches the capture alone, which then ends its encoders in order and leaves
// a complete file, instead of killing them mid-stream.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace capture {

// in_fd: the child's stdin, or -1 for /dev/null; log: appended to, or "" for
// /dev/null. The child's pid, or -1 with error set ("cannot start NAME: why").
pid_t spawn(const std::vector<std::string>& args, int in_fd, const std::string& log, std::string& error);

// Waits for the child; its wait status, or -1 when it cannot be waited for.
int wait_for(pid_t pid);

// "ended with status 1", "was stopped by signal Killed", ...
std::string describe(int status);

// The last count non-empty lines of a log, each on a line of its own after
// "\n  " + who + ": ", for an error message; "" when the log is empty.
std::string last_lines(const std::string& log, std::size_t count, const std::string& who);

}  // namespace capture
