#include "tools/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace capture {
namespace {

namespace fs = std::filesystem;

constexpr const char* hidden_prefix = "/.trilldax-capture-";

// Hidden names are told apart by the process and a counter; O_EXCL and
// O_NOFOLLOW make sure that each is new and that nothing else is written
// through it, and a name taken meanwhile is passed over.
std::atomic<unsigned> hidden_names{0};

std::string hidden_name(const std::string& dir) {
  return dir + hidden_prefix + std::to_string(::getpid()) + "-" + std::to_string(hidden_names.fetch_add(1));
}

// Whether a new file can be made in dir, by making one and removing it.
std::string check_writable(const std::string& dir) {
  std::string probe, error;
  const int fd = make_hidden_file(dir, probe, error);
  if (fd < 0) return error;
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace

std::string output_target(const std::string& path) {
  // Link by link, as open() follows them, so that a link to a file not yet
  // made names the file to make; a loop ends where open() would give up.
  fs::path target = path;
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target.string();
    std::error_code ec;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : (target.parent_path() / next).lexically_normal();
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string check_output_file(const std::string& target, bool other_kinds_ok) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    if (!S_ISREG(st.st_mode) && !other_kinds_ok) return "is not a regular file";
    // Renaming over a file needs only its folder's permission; one that may
    // not be written is kept from being replaced as it would be from a write.
    if (::access(target.c_str(), W_OK) != 0) return std::string("cannot be written: ") + std::strerror(errno);
  }
  const std::string dir = folder_of(target);
  if (::stat(dir.c_str(), &st) != 0) return "its folder " + dir + " does not exist";
  if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
  return check_writable(dir);
}

std::string prepare_output_folder(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
  } else {
    std::string parent = fs::path(dir).lexically_normal().string();
    if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    parent = folder_of(parent);
    if (::stat(parent.c_str(), &st) != 0) return "its folder " + parent + " does not exist";
    if (!S_ISDIR(st.st_mode)) return parent + " is not a folder";
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      return std::string("cannot make the folder: ") + std::strerror(errno);
  }
  return check_writable(dir);
}

int make_hidden_file(const std::string& dir, std::string& path, std::string& error) {
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = hidden_name(dir);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      path = name;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  error = "cannot write in " + dir + ": " + std::strerror(errno);
  return -1;
}

std::string make_hidden_folder(const std::string& dir, std::string& error) {
  std::string pattern = dir + hidden_prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot write in " + dir + ": " + std::strerror(errno);
    return {};
  }
  return pattern;
}

std::string move_into_place(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) == 0) return {};
  return "cannot put " + target + " in place: " + std::strerror(errno);
}

bool move_into_place_if_free(const std::string& temp, const std::string& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the exclusive rename: a new link fails where a
  // name is taken.
  if (::link(temp.c_str(), target.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
}

}  // namespace capture
