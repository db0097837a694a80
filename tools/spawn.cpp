#include "tools/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>

extern char** environ;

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

// Reads the pipe to its end (when the child and everything it started have
// closed it), keeping the last lines.
void read_output(child_output& out, int fd) {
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
  ::close(fd);
}

}  // namespace

child start_child(const std::vector<std::string>& args, int in_fd, std::string& error) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Close-on-exec, so that no other child (started by another thread
  // meanwhile) holds the write end and keeps the reader from its end.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = "cannot start " + args[0] + ": cannot make a pipe: " + std::strerror(errno);
    return {};
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    error = "cannot start " + args[0] + ": " + std::strerror(err);
    return {};
  }
  child c;
  c.pid = pid;
  c.output = std::make_shared<child_output>();
  c.output->reader = std::thread(read_output, std::ref(*c.output), out[0]);
  return c;
}

int finish_child(child& c) {
  if (c.pid < 0) return -1;
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  c.pid = -1;
  if (c.output && c.output->reader.joinable()) c.output->reader.join();
  return status;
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

std::string describe(int status) {
  if (status == -1) return "could not be waited for";
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was stopped by signal ") + strsignal(WTERMSIG(status));
  return "ended abnormally";
}

}  // namespace capture
