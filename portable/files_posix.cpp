/*
 * Carries out the file operations as thin layers over POSIX calls, turning a failed call's errno
 * into a std::error_code. Descriptors are opened close-on-exec, and the caller owns the one it
 * gets until it hands it to close_file. Both write functions try again when a signal interrupts
 * them, but write_some returns after one successful write, while write_at goes on until the count
 * is used up.
 */
#include "portable/files.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portable {

namespace {

// Has to run straight after the failing call, before another call can change errno.
std::error_code from_errno() { return {errno, std::generic_category()}; }

}  // namespace

std::size_t write_some(int fd, const void* bytes, std::size_t count, std::error_code& ec) {
  for (;;) {
    const ssize_t done = ::write(fd, bytes, count);
    if (done >= 0) {
      ec.clear();
      return static_cast<std::size_t>(done);
    }
    if (errno != EINTR) {
      ec = from_errno();
      return 0;
    }
  }
}

std::error_code close_file(int fd) {
  return ::close(fd) == 0 ? std::error_code() : from_errno();
}

std::error_code truncate_file(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? std::error_code() : from_errno();
}

// O_EXCL makes the test and the creation one step, so of two processes racing for a name just one
// gets the file.
int create_new_file(const std::string& path, std::error_code& ec) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

int open_for_writing(const std::string& path, std::error_code& ec) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

int create_file(const std::string& path, std::error_code& ec) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

std::error_code write_at(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    // A short write moves p, count and offset together: of 100 bytes at offset 0 with 60 written,
    // the next call writes 40 at offset 60.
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
}

std::error_code replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : from_errno();
}

std::error_code move_if_free(const std::string& from, const std::string& to) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These two can mean that the exclusive rename is not supported here, so the link is tried;
  // another error, such as EEXIST for a taken name, is final.
  if (errno != EINVAL && errno != ENOSYS) return from_errno();
#endif
  // A file system (or a system) without the exclusive rename: a new link
  // fails where the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return from_errno();
  ::unlink(from.c_str());
  return {};
}

bool can_read(const std::filesystem::path& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

std::error_code can_write(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0 ? std::error_code() : from_errno();
}

std::FILE* open_stream(const std::string& path, const char* mode) {
  // "e": close-on-exec.
  return std::fopen(path.c_str(), (std::string(mode) + "be").c_str());
}

std::string file_system_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  // The device number as decimal text, so that two paths can be compared as strings.
  return std::to_string(static_cast<unsigned long long>(st.st_dev));
}

}  // namespace portable
