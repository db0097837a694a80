#include "tools/frame_files.h"

#include <fcntl.h>
#include <png.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/vga.h"
#include "support/png_file.h"

namespace capture {
namespace {

std::string failure(const std::string& path, int err) { return "cannot write " + path + ": " + std::strerror(err); }

// Writes all iov buffers to fd, resuming after short writes and signals.
bool write_all(int fd, iovec* iov, int count) {
  while (count > 0) {
    const ssize_t done = ::writev(fd, iov, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(done);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

std::string write_parts(const std::string& path, iovec* iov, int count) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failure(path, errno);
  const bool written = write_all(fd, iov, count);
  const int err = errno;
  if (::close(fd) != 0 && written) return failure(path, errno);
  return written ? std::string() : failure(path, err);
}

}  // namespace

std::string frame_path(const std::string& dir, std::uint64_t number, const char* ext) {
  char name[48];
  std::snprintf(name, sizeof name, "/frame-%06llu.%s", static_cast<unsigned long long>(number), ext);
  return dir + name;
}

void to_rgb(const std::uint8_t* frame, const std::uint8_t* dac, std::uint8_t* rgb) {
  std::uint8_t lut[dac_bytes];
  for (std::size_t i = 0; i < dac_bytes; ++i) lut[i] = display::widen_dac(dac[i]);
  const std::uint8_t* src = frame;
  std::uint8_t* dst = rgb;
  for (std::size_t count = index_bytes; count > 0; --count, ++src, dst += 3) {
    const std::uint8_t* colour = lut + *src * 3;
    dst[0] = colour[0];
    dst[1] = colour[1];
    dst[2] = colour[2];
  }
}

std::string write_raw_frame(const std::string& path, const std::uint8_t* frame, const std::uint8_t* dac) {
  iovec parts[2] = {{const_cast<std::uint8_t*>(frame), index_bytes}, {const_cast<std::uint8_t*>(dac), dac_bytes}};
  return write_parts(path, parts, 2);
}

std::string write_png_frame(const std::string& path, const std::uint8_t* rgb) {
  return png_file::write_rgb(path, rgb, width, height);
}

std::string write_file(const std::string& path, const void* data, std::size_t bytes) {
  iovec part{const_cast<void*>(data), bytes};
  return write_parts(path, &part, 1);
}

}  // namespace capture
