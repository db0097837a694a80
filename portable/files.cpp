#include "portable/files.h"

// What is the same on every system, over the calls of files_posix.cpp and
// files_windows.cpp.

namespace portable {

std::error_code write_all(int fd, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::size_t left = count;
  std::error_code ec;
  while (left > 0) {
    const std::size_t done = write_some(fd, p, left, ec);
    if (ec) return ec;
    p += done;
    left -= done;
  }
  return {};
}

std::error_code write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string part = path + ".part";
  std::error_code ec;
  const int fd = create_file(part, ec);
  if (fd < 0) return ec;
  ec = write_all(fd, bytes.data(), bytes.size());
  if (const std::error_code closed = close_file(fd); closed && !ec) ec = closed;
  if (!ec) ec = replace_file(part, path);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
  }
  return ec;
}

}  // namespace portable
