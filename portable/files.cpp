/*
 * Wraps the file calls of the C runtime, POSIX and Windows so that both systems behave alike and
 * failures come back as std::error_code, or as false from can_read. The calls that open a file
 * return a bare descriptor, which the caller owns and gives up through close_file. Writing is
 * layered: write_some makes one write, write_all repeats it until nothing is left, and
 * write_whole_file goes through create_file, write_all, close_file and replace_file in that order,
 * so the target name changes only after the bytes are written and the descriptor has closed
 * without error.
 */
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

// Has to run straight after the call that failed, since a later library call may overwrite errno.
// The generic category lets callers compare the result with std::errc values.
std::error_code from_errno() { return {errno, std::generic_category()}; }

#ifdef _WIN32
// Windows numbers its errors differently from errno (an existing file is 80 here, EEXIST is 17),
// so these codes need the system category to get the right message.
std::error_code from_last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }
#endif

}  // namespace

std::size_t write_some(int fd, const void* bytes, std::size_t count, std::error_code& ec) {
  // Goes round again only after a signal. A short count is a success, left to the caller to
  // continue from, and ec is cleared then so that no older error is taken for this write's.
  for (;;) {
#ifdef _WIN32
    // The C runtime's write takes an unsigned int count.
    const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    const int done = ::_write(fd, bytes, chunk);
#else
    const ssize_t done = ::write(fd, bytes, count);
#endif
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

// A failure part-way leaves the bytes already written in the file and does not tell how many there
// were. With count 0 no system call is made and the result is success.
std::error_code write_all(int fd, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::size_t left = count;
  std::error_code ec;
  while (left > 0) {
    const std::size_t done = write_some(fd, p, left, ec);
    if (ec) return ec;
    // If 4 of 10 bytes were taken, the next round starts at the fifth with 6 left.
    p += done;
    left -= done;
  }
  return {};
}

// Tried once, whatever the outcome: Linux releases the descriptor even when close reports an
// error, so a second try could close one that another thread has just been given.
std::error_code close_file(int fd) {
#ifdef _WIN32
  return ::_close(fd) == 0 ? std::error_code() : from_errno();
#else
  return ::close(fd) == 0 ? std::error_code() : from_errno();
#endif
}

std::error_code truncate_file(int fd, std::uint64_t size) {
#ifdef _WIN32
  // _chsize_s returns its error number directly, unlike ftruncate, which returns -1 and sets
  // errno. Both lengthen a shorter file with zeros, and neither moves the file position.
  const errno_t err = ::_chsize_s(fd, static_cast<__int64>(size));
  return err == 0 ? std::error_code() : std::error_code(err, std::generic_category());
#else
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? std::error_code() : from_errno();
#endif
}

int create_new_file(const std::string& path, std::error_code& ec) {
#ifdef _WIN32
  const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
  const int fd = ::_wopen(std::filesystem::path(path).c_str(), flags, _S_IREAD | _S_IWRITE);
#else
  // O_CREAT with O_EXCL makes the test for the name and the creation one step, so of two processes
  // trying the same path only one succeeds. The umask narrows 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

// Without O_CREAT a missing path is an error, and without O_TRUNC old bytes past the end of what
// is written stay in place.
int open_for_writing(const std::string& path, std::error_code& ec) {
#ifdef _WIN32
  const int fd = ::_wopen(std::filesystem::path(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
#endif
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

// An existing file loses its contents at the open, before a byte is written, which is why
// write_whole_file points this at the ".part" name and not at the target.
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
  // The position is put back even after a failed write. An error in doing so is reported only when
  // the write itself succeeded, so the first failure is the one returned.
  if (::_lseeki64(fd, was, SEEK_SET) < 0 && !written) return from_errno();
  return written;
#else
  while (count > 0) {
    // pwrite takes its own offset and leaves the descriptor's position alone. After a short write
    // all three values advance together: 60 of 100 bytes done at offset 1000 leaves 40 to write at
    // 1060.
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
  // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails, as rename does between
  // POSIX file systems, and is not turned into a slow copy.
  if (!::MoveFileExW(std::filesystem::path(from).c_str(), std::filesystem::path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    return from_last_error();
  return {};
#else
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : from_errno();
#endif
}

std::error_code move_if_free(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // Without MOVEFILE_REPLACE_EXISTING the move fails where to is taken.
  if (!::MoveFileExW(std::filesystem::path(from).c_str(), std::filesystem::path(to).c_str(), 0)) {
    const DWORD error = ::GetLastError();
    // Both codes become file_exists, so a caller can make the same comparison as with EEXIST on
    // POSIX.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(error), std::system_category()};
  }
  return {};
#else
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two errors mean that the exclusive rename is not supported. Others, EEXIST among
  // them, are final and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return from_errno();
#endif
  // A file system (or a system) without the exclusive rename: a new link
  // fails where the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return from_errno();
  ::unlink(from.c_str());
  return {};
#endif
}

std::error_code write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string part = path + ".part";
  std::error_code ec;
  const int fd = create_file(part, ec);
  if (fd < 0) return ec;
  ec = write_all(fd, bytes.data(), bytes.size());
  // The descriptor is closed after a failed write too, and a close error counts only if nothing
  // failed earlier. The close must come before the rename: Windows refuses to move a file the C
  // runtime still holds open.
  if (const std::error_code closed = close_file(fd); closed && !ec) ec = closed;
  if (!ec) ec = replace_file(part, path);
  if (ec) {
    // The removal gets an error variable of its own, so that the caller still receives the error
    // that caused it.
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
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so a readable folder passes
  // here too.
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
#else
  return ::access(path.c_str(), R_OK) == 0;
#endif
}

std::error_code can_write(const std::string& path) {
#ifdef _WIN32
  // Opening is the test, as in can_read; nothing is written.
  const HANDLE h = ::CreateFileW(std::filesystem::path(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  // OPEN_EXISTING makes a missing file an error, so the test never creates one.
  if (h == INVALID_HANDLE_VALUE) return from_last_error();
  ::CloseHandle(h);
  return {};
#else
  return ::access(path.c_str(), W_OK) == 0 ? std::error_code() : from_errno();
#endif
}

}  // namespace portable
