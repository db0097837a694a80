// Writing a whole buffer to a file descriptor, for the capture's files and
// the pipes to its encoders.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace capture {

// Writes all bytes to fd, resuming after short writes and signals.
// 0, or the errno of the write that failed (EPIPE for an encoder that ended).
inline int write_all(int fd, const std::uint8_t* p, std::size_t left) {
  while (left > 0) {
    const ssize_t done = ::write(fd, p, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += done;
    left -= static_cast<std::size_t>(done);
  }
  return 0;
}

}  // namespace capture
