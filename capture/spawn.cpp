#include "capture/spawn.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <thread>

#include "portable/files.h"

namespace capture {

namespace {

// What is kept of a child's output: its last lines, each cut to a length,
// whatever the child writes.
constexpr std::size_t kept_line_count = 16;
constexpr std::size_t kept_line_bytes = 1000;

}  // namespace

struct child_output {
  std::thread reader;
  // Written by the reader alone, read once it has been joined.
  std::deque<std::string> lines;

  child_output() = default;
  child_output(const child_output&) = delete;
  child_output& operator=(const child_output&) = delete;
  // A child dropped without finish_child: its output is read to its end.
  ~child_output() {
    if (reader.joinable()) reader.join();
  }
};

namespace {

void keep_line(child_output& out, std::string& line) {
  if (!line.empty()) {
    out.lines.push_back(std::move(line));
    if (out.lines.size() > kept_line_count) out.lines.pop_front();
  }
  line.clear();
}

void read_lines(child_output& out, int fd);

// Reads the pipe to its end (when the child and everything it started have
// closed it), keeping the last lines.
void read_output(child_output& out, int fd) noexcept {
  try {
    read_lines(out, fd);
  } catch (const std::bad_alloc&) {
    // The lines are lost; the pipe is still read to its end, so that the
    // child is never held up by it.
    char buffer[4096];
    for (;;) {
      const auto got = ::read(fd, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
  }
  portable::close_file(fd);
}

void read_lines(child_output& out, int fd) {
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n' || c == '\r') {
        keep_line(out, line);
      } else if (line.size() < kept_line_bytes) {
        line += c;
      }
    }
  }
  keep_line(out, line);
}

}  // namespace

child start_child(const std::vector<std::string>& args, int in_fd, std::string& error) {
  // Not inherited, so that no other child (started by another thread
  // meanwhile) holds the write end and keeps the reader from its end.
  int out[2];
  std::error_code ec;
  if (!portable::make_pipe(out, 0, ec)) {
    error = "cannot start " + args[0] + ": cannot make a pipe: " + ec.message();
    return {};
  }
  const portable::process_id pid = portable::start_process(args, in_fd, out[1], error);
  portable::close_file(out[1]);
  if (pid == portable::no_process) {
    portable::close_file(out[0]);
    return {};
  }
  child c;
  c.pid = pid;
  try {
    c.output = std::make_shared<child_output>();
    c.output->reader = std::thread(read_output, std::ref(*c.output), out[0]);
  } catch (const std::exception& e) {
    // Out of memory or of threads: the child goes at once, unread.
    note_out_of_memory();
    portable::kill_process(pid);
    portable::close_file(out[0]);
    error = "cannot start " + args[0] + ": out of memory (" + e.what() + ")";
    return {};
  }
  return c;
}

int finish_child(child& c, waited& how, bool bounded) {
  how = waited::ended;
  if (c.pid == portable::no_process) return portable::no_status;
  const auto started = clock::now();
  int status = portable::no_status;
  for (;;) {
    if (portable::wait_process_for(c.pid, std::chrono::milliseconds(50), status)) break;
    const auto now = clock::now();
    if (now >= finish_deadline()) how = waited::late;
    else if (bounded && now - started >= stall_limit) how = waited::stalled;
    else continue;
    portable::kill_process(c.pid);
    status = portable::no_status;
    break;
  }
  c.pid = portable::no_process;
  if (c.output && c.output->reader.joinable()) c.output->reader.join();
  return status;
}

void kill_child(child& c) {
  if (c.pid == portable::no_process) return;
  portable::kill_process(c.pid);
  c.pid = portable::no_process;
  if (c.output && c.output->reader.joinable()) c.output->reader.join();
}

std::vector<std::string> kept_lines(const child& c) {
  if (!c.output) return {};
  return {c.output->lines.begin(), c.output->lines.end()};
}

std::string last_lines(const child& c, std::size_t count, const std::string& who) {
  const std::vector<std::string> lines = kept_lines(c);
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) text += "\n  " + who + ": " + lines[i];
  return text;
}

std::string describe(int status) { return portable::describe_status(status); }

}  // namespace capture
