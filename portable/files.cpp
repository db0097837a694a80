/*
 * Builds whole-file reading and writing from the system's single calls. New contents go into a
 * part file beside the target, which is closed before it is renamed over it, so a failed write or
 * close never reaches the old file. The first error met is the one returned.
 */
#include "portable/files.h"

#include <cerrno>

#include "portable/paths.h"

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

std::error_code read_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::FILE* file = open_stream(path, "r");
  if (file == nullptr) return {errno, std::generic_category()};
  // At most what an int counts, for the libraries that take the bytes so.
  constexpr std::size_t most = 0x7fffffff;
  std::error_code ec;
  std::uint8_t block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    // Compared by subtraction, so that no sum can overflow: with 0x7fffffff - 10 bytes held, a
    // block of 11 is refused and one of 10 still fits.
    if (got > most - bytes.size()) {
      ec = std::make_error_code(std::errc::file_too_large);
      break;
    }
    bytes.insert(bytes.end(), block, block + got);
    if (got < sizeof block) {
      if (std::ferror(file)) ec = {errno != 0 ? errno : EIO, std::generic_category()};
      break;
    }
  }
  std::fclose(file);
  if (ec) bytes.clear();
  return ec;
}

std::error_code write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string part = path + ".part";
  std::error_code ec;
  const int fd = create_file(part, ec);
  if (fd < 0) return ec;
  ec = write_all(fd, bytes.data(), bytes.size());
  // Closed even after a failed write, so that the descriptor is not leaked; the close's error
  // counts only where the write had none.
  if (const std::error_code closed = close_file(fd); closed && !ec) ec = closed;
  if (!ec) ec = replace_file(part, path);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(path_of(part), ignored);
  }
  return ec;
}

}  // namespace portable
