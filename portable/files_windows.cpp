/*
 * Does file work through two interfaces: the C runtime's descriptors for creating, writing,
 * truncating and closing, and Win32 calls for moves and access tests. Paths held as text pass
 * through path_of into wide names first. Runtime failures carry an errno value in the generic
 * category, Win32 failures a GetLastError value in the system category, save for a taken name in
 * move_if_free, so a bare number means nothing without its category.
 */
#include "portable/files.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "portable/paths.h"

namespace portable {

namespace {

std::error_code from_errno() { return {errno, std::generic_category()}; }

std::error_code from_last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

std::size_t write_some(int fd, const void* bytes, std::size_t count, std::error_code& ec) {
  for (;;) {
    // The C runtime's write takes an unsigned int count.
    const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    // The cap also keeps the result within _write's int. Of 3 GiB at most 1 GiB goes out here, and
    // the caller goes on from the returned count.
    const int done = ::_write(fd, bytes, chunk);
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
  return ::_close(fd) == 0 ? std::error_code() : from_errno();
}

std::error_code truncate_file(int fd, std::uint64_t size) {
  // _chsize_s returns its error instead of -1, and fills with zeros when size lies past the end.
  const errno_t err = ::_chsize_s(fd, static_cast<__int64>(size));
  return err == 0 ? std::error_code() : std::error_code(err, std::generic_category());
}

int create_new_file(const std::string& path, std::error_code& ec) {
  // _O_EXCL makes an existing file an error, tested and created in one step; _O_BINARY keeps \n
  // from becoming \r\n.
  const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
  const int fd = ::_wopen(path_of(path).c_str(), flags, _S_IREAD | _S_IWRITE);
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

int open_for_writing(const std::string& path, std::error_code& ec) {
  // Without _O_CREAT and _O_TRUNC a missing file is an error and an existing one keeps its bytes.
  const int fd = ::_wopen(path_of(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

int create_file(const std::string& path, std::error_code& ec) {
  const int flags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT;
  const int fd = ::_wopen(path_of(path).c_str(), flags, _S_IREAD | _S_IWRITE);
  ec = fd < 0 ? from_errno() : std::error_code();
  return fd;
}

std::error_code write_at(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  const __int64 was = ::_lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return from_errno();
  const std::error_code written = write_all(fd, p, count);
  // A failed write is reported ahead of a failed return to the old position.
  if (::_lseeki64(fd, was, SEEK_SET) < 0 && !written) return from_errno();
  return written;
}

std::error_code replace_file(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(path_of(from).c_str(), path_of(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    return from_last_error();
  return {};
}

std::error_code move_if_free(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails where to is taken.
  if (!::MoveFileExW(path_of(from).c_str(), path_of(to).c_str(), 0)) {
    const DWORD error = ::GetLastError();
    // Either code means a taken name; both become one portable value the caller can test.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(error), std::system_category()};
  }
  return {};
}

// The backup flag lets CreateFileW open a folder too, so a readable folder gives true.
bool can_read(const std::filesystem::path& path) {
  // Opening is the test: the access bits of _waccess know nothing of a
  // file's access control list.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

std::error_code can_write(const std::string& path) {
  // Opening is the test, as in can_read; nothing is written.
  const HANDLE h = ::CreateFileW(path_of(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return from_last_error();
  ::CloseHandle(h);
  return {};
}

std::FILE* open_stream(const std::string& path, const char* mode) {
  // "N": the C runtime's flag for a file not inherited.
  std::wstring wide_mode;
  for (const char* c = mode; *c != '\0'; ++c) wide_mode += static_cast<wchar_t>(*c);
  // "w" becomes "wbN"; the result is null when the open fails.
  return ::_wfopen(path_of(path).c_str(), (wide_mode + L"bN").c_str());
}

std::string file_system_of(const std::string& path) {
  wchar_t volume[MAX_PATH + 1];
  if (!::GetVolumePathNameW(path_of(path).c_str(), volume, MAX_PATH + 1)) return {};
  return text_of(std::filesystem::path(volume));
}

}  // namespace portable
