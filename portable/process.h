// Pipes and child processes, the same on POSIX and Windows.
//
//   make_pipe(fds, room, ec)   a pipe: fds[0] reads, fds[1] writes (on Windows
//                              the C runtime's descriptors, binary); neither
//                              end is inherited by a child unless handed to
//                              it below. room > 0 asks for a buffer of about
//                              that many bytes (Linux: F_SETPIPE_SZ on the
//                              write end, as far as the system allows;
//                              Windows: the pipe's size). false and ec on
//                              failure.
//   make_input_pipe(fds, room, ec)
//                              the same for a child's stdin: fds[0] for the
//                              child, fds[1] ours, which never blocks: write
//                              it with write_to_pipe
//   write_to_pipe(fd, bytes, n, wait, ec)
//                              writes what a pipe (fds[1] of make_input_pipe,
//                              or any other: stdout, a FIFO, a device) takes
//                              of n bytes, waiting at most `wait` for room,
//                              and no longer once a close request comes
//                              (close_requests.h): the bytes written, 0 when
//                              there was no room in that time, or 0 and ec
//                              (EPIPE: the reader has ended). On Windows only
//                              the pipes of make_input_pipe wait so; others
//                              are written as write_some writes them.
//   start_process(args, in, out, error)
//                              starts args[0] with the arguments args[1..],
//                              no shell in between, so no argument can become
//                              part of a command. A name without a folder is
//                              looked for on the PATH (on Windows beside this
//                              executable first, then on the PATH; never in
//                              the current folder, where a file of that name
//                              may be anyone's), with ".exe" added on Windows.
//                              The child reads stdin from in (-1: the null
//                              device) and writes stdout and stderr into out;
//                              it inherits no other descriptor of ours, and
//                              the console's Ctrl+C reaches the caller alone
//                              (a process group of its own and SIGPIPE at its
//                              default on POSIX; on Windows a console of its
//                              own, without a window), so that the caller ends
//                              it in order. Its id, or no_process with error
//                              set ("cannot start NAME: why").
//   wait_process(id)           waits for it to end: its status (the wait
//                              status on POSIX, the exit code on Windows), or
//                              no_status when it cannot be waited for. Once.
//   wait_process_for(id, wait, status)
//                              waits at most `wait` for it to end: true with
//                              its status once it has (it is then waited
//                              for, as by wait_process), false while it runs
//   kill_process(id)           ends it and everything in its process group at
//                              once (SIGKILL to the group; on Windows
//                              TerminateProcess), stopped or not, and waits
//                              for it
//   find_program(name)         the file start_process would start for name,
//                              or "" when there is none
//   describe_status(status)    "ended with status 1", "was stopped by signal
//                              Killed", on Windows "ended with exception
//                              0xc0000005" for a crash, ...
//   usable_cores()             the processors this process may run on (its
//                              affinity: taskset, a container's share), at
//                              least 1
//   process_number()           this process's id, for names that tell
//                              processes apart
//   ignore_broken_pipes()      a write to a pipe whose reader has ended fails
//                              with EPIPE rather than ending the program
//                              (SIGPIPE ignored; Windows has no such signal)
#pragma once

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace portable {

using process_id = std::intptr_t;  // a pid on POSIX, a process handle on Windows
inline constexpr process_id no_process = -1;
inline constexpr int no_status = INT_MIN;

bool make_pipe(int fds[2], std::size_t room, std::error_code& ec);
bool make_input_pipe(int fds[2], std::size_t room, std::error_code& ec);
std::size_t write_to_pipe(int fd, const void* bytes, std::size_t count, std::chrono::milliseconds wait,
                          std::error_code& ec);
process_id start_process(const std::vector<std::string>& args, int in_fd, int out_fd, std::string& error);
int wait_process(process_id id);
bool wait_process_for(process_id id, std::chrono::milliseconds wait, int& status);
void kill_process(process_id id);
std::string find_program(const std::string& name);
std::string describe_status(int status);
unsigned usable_cores();
long process_number();
void ignore_broken_pipes();

}  // namespace portable
