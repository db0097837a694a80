/*
 * Redirects the standard descriptors with dup and dup2, flushing the C stream before each switch
 * so that text already buffered still goes where it was meant to.
 */
#include "portable/console.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace portable {

void prepare_console() {}

void finish_console(int, const char*) {}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int take_stdout() {
  std::fflush(stdout);
  // 3 is the lowest number allowed, so the copy never takes 0, 1 or 2, even where one of them is
  // closed.
  const int data = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (data < 0) return -1;
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(data);
    return -1;
  }
  return data;
}

quiet_stderr::quiet_stderr() {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

quiet_stderr::~quiet_stderr() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}

}  // namespace portable
