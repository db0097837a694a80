#include "portable/files.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace portable {

namespace {

std::error_code from_errno() { return {errno, std::generic_category()}; }

#ifdef _WIN32
std::error_code from_last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }
#endif

// Writes all bytes at the descriptor's position, resuming after short
// writes and signals.
std::error_code write_all(int fd, const std::uint8_t* p, std::size_t left) {
  while (left > 0) {
#ifdef _WIN32
    // The C runtime's write takes an unsigned int count.
    const unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
    const int done = ::_write(fd, p, chunk);
#else
    const ssize_t done = ::write(fd, p, left);
#endif
    if (done < 0) {
      if (errno == EINTR) continue;
      return from_errno();
    }
    p += done;
    left -= static_cast<std::size_t>(done);
  }
  return {};
}

int close_file(int fd) {
#ifdef _WIN32
  return ::_close(fd);
#else
  return ::close(fd);
#endif
}

}  // namespace

int create_file(const std::string& path, std::error_code& ec) {
#ifdef _WIN32
  const int flags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT;
  const int fd = ::_wopen(std::filesystem::path(path).c_str(), flags, _S_IREAD | _S_IWRITE);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

std::error_code write_at(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
#ifdef _WIN32
  const __int64 was = ::_lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return from_errno();
  const std::error_code written = write_all(fd, p, count);
  if (::_lseeki64(fd, was, SEEK_SET) < 0 && !written) return from_errno();
  return written;
#else
  while (count > 0) {
    const ssize_t done = ::pwrite(fd, p, count, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return from_errno();
    }
    p += done;
    count -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return {};
#endif
}

std::error_code replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (!::MoveFileExW(std::filesystem::path(from).c_str(), std::filesystem::path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    return from_last_error();
  return {};
#else
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : from_errno();
#endif
}

std::error_code write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string part = path + ".part";
  std::error_code ec;
  const int fd = create_file(part, ec);
  if (fd < 0) return ec;
  ec = write_all(fd, bytes.data(), bytes.size());
  if (close_file(fd) != 0 && !ec) ec = from_errno();
  if (!ec) ec = replace_file(part, path);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
  }
  return ec;
}

bool can_read(const std::filesystem::path& path) {
#ifdef _WIN32
  // Opening is the test: the access bits of _waccess know nothing of a
  // file's access control list.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
#else
  return ::access(path.c_str(), R_OK) == 0;
#endif
}

}  // namespace portable
