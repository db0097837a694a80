// Writing a whole buffer to a file descriptor, for the capture's files and
// the pipes to its encoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portable/files.h"

namespace capture {

// Writes all bytes to fd, resuming after short writes and signals.
// 0, or the errno of the write that failed (EPIPE for an encoder that ended).
inline int write_all(int fd, const std::uint8_t* p, std::size_t left) {
  return portable::write_all(fd, p, left).value();
}

}  // namespace capture
