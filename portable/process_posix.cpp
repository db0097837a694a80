#include "portable/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "portable/close_requests.h"

extern char** environ;

namespace portable {

bool make_pipe(int fds[2], std::size_t room, std::error_code& ec) {
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ec = {errno, std::generic_category()};
    return false;
  }
  // Only a wish: the system may give less.
  if (room > 0) ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(room));
  ec.clear();
  return true;
}

bool make_input_pipe(int fds[2], std::size_t room, std::error_code& ec) {
  if (!make_pipe(fds, room, ec)) return false;
  // Our end alone: the child's is an open file of its own.
  if (::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK) != 0) {
    ec = {errno, std::generic_category()};
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  return true;
}

std::size_t write_to_pipe(int fd, const void* bytes, std::size_t count, std::chrono::milliseconds wait,
                          std::error_code& ec) {
  ec.clear();
  // A descriptor that may block (stdout, a FIFO, a device) is given no more
  // than the system takes whole once poll has seen room in it.
  const int flags = ::fcntl(fd, F_GETFL);
  const std::size_t most = flags >= 0 && (flags & O_NONBLOCK) != 0 ? count : std::min<std::size_t>(count, PIPE_BUF);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The request's pipe is watched only until the first request: it stays
    // readable after it, and a wait that watched it would not wait at all.
    pollfd watched[2] = {{fd, POLLOUT, 0}, {static_cast<int>(close_request_wake()), POLLIN, 0}};
    const nfds_t n = close_requested() || watched[1].fd < 0 ? 1 : 2;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const int ready = ::poll(watched, n, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) {
      ec = {errno, std::generic_category()};
      return 0;
    }
    // A request came while it waited (the wake, or the signal's EINTR): the
    // caller sees it at once.
    if (n == 2 && close_requested()) return 0;
    if (ready > 0 && (watched[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t done = ::write(fd, bytes, most);
      if (done >= 0) return static_cast<std::size_t>(done);
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = {errno, std::generic_category()};
        return 0;
      }
    }
    if (std::chrono::steady_clock::now() >= until) return 0;
  }
}

process_id start_process(const std::vector<std::string>& args, int in_fd, int out_fd, std::string& error) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);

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
  if (err != 0) {
    error = "cannot start " + args[0] + ": " + std::strerror(err);
    return no_process;
  }
  return pid;
}

int wait_process(process_id id) {
  int status = 0;
  while (::waitpid(static_cast<pid_t>(id), &status, 0) < 0) {
    if (errno != EINTR) return no_status;
  }
  return status;
}

bool wait_process_for(process_id id, std::chrono::milliseconds wait, int& status) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const pid_t got = ::waitpid(static_cast<pid_t>(id), &status, WNOHANG);
    if (got == static_cast<pid_t>(id)) return true;
    if (got < 0 && errno != EINTR) {
      status = no_status;
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void kill_process(process_id id) {
  // Its group is its own (start_process), and holds what it started.
  ::kill(-static_cast<pid_t>(id), SIGKILL);
  ::kill(static_cast<pid_t>(id), SIGKILL);
  wait_process(id);
}

std::string find_program(const std::string& name) {
  const auto runnable = [](const std::string& file) {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  // As posix_spawnp looks: each folder of PATH in turn, an empty one the
  // current folder.
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = std::min(folders.find(':', from), folders.size());
    const std::string folder = folders.substr(from, end - from);
    const std::string file = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (runnable(file)) return file;
    if (end == folders.size()) return {};
    from = end + 1;
  }
}

std::string describe_status(int status) {
  if (status == no_status) return "could not be waited for";
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was stopped by signal ") + strsignal(WTERMSIG(status));
  return "ended abnormally";
}

unsigned usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

long process_number() { return static_cast<long>(::getpid()); }

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace portable
