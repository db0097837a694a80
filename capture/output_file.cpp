#include "capture/output_file.h"

#include <atomic>
#include <filesystem>

#include "portable/files.h"
#include "portable/paths.h"
#include "portable/process.h"

namespace capture {
namespace {

namespace fs = std::filesystem;

constexpr const char* hidden_prefix = ".trilldax-capture-";

// Hidden names are told apart by the process and a counter; the exclusive
// create (portable::create_new_file) makes sure that each is new and that
// nothing else is written through it, and a name taken meanwhile is passed
// over.
std::atomic<unsigned> hidden_names{0};

std::string hidden_name(const std::string& dir) {
  return dir + "/" + hidden_prefix + std::to_string(portable::process_number()) + "-" +
         std::to_string(hidden_names.fetch_add(1));
}

// Whether a new file can be made in dir, by making one and removing it.
std::string check_writable(const std::string& dir) {
  std::string probe, error;
  const int fd = make_hidden_file(dir, probe, error);
  if (fd < 0) return error;
  portable::close_file(fd);
  std::error_code ignored;
  fs::remove(portable::path_of(probe), ignored);
  return {};
}

}  // namespace

std::string output_target(const std::string& path) {
  // Link by link, as open() follows them, so that a link to a file not yet
  // made names the file to make; a loop ends where open() would give up.
  fs::path target = portable::path_of(path);
  for (int links = 0; links < 40; ++links) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return portable::text_of(target);
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : (target.parent_path() / next).lexically_normal();
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const fs::path parent = portable::path_of(path).parent_path();
  return parent.empty() ? std::string(".") : portable::text_of(parent);
}

std::string check_output_file(const std::string& target, bool other_kinds_ok) {
  std::error_code ec;
  if (const fs::file_status st = fs::status(portable::path_of(target), ec); fs::exists(st)) {
    if (fs::is_directory(st)) return "is a folder, not a file";
    if (!fs::is_regular_file(st) && !other_kinds_ok) return "is not a regular file";
    // Renaming over a file needs only its folder's permission; one that may
    // not be written is kept from being replaced as it would be from a write.
    if (const std::error_code denied = portable::can_write(target)) return "cannot be written: " + denied.message();
  }
  const std::string dir = folder_of(target);
  const fs::file_status folder = fs::status(portable::path_of(dir), ec);
  if (!fs::exists(folder)) return "its folder " + dir + " does not exist";
  if (!fs::is_directory(folder)) return dir + " is not a folder";
  return check_writable(dir);
}

std::string prepare_output_folder(const std::string& dir, bool& made) {
  made = false;
  std::error_code ec;
  const fs::path named = portable::path_of(dir);
  if (const fs::file_status st = fs::status(named, ec); fs::exists(st)) {
    if (!fs::is_directory(st)) return "is not a folder";
  } else {
    // The folder it goes in. A separator at the end of the name ("new/", and
    // "new\" on Windows, as Tab completion writes them) is no part of it.
    fs::path folder = named.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const std::string parent = folder_of(portable::text_of(folder));
    const fs::file_status above = fs::status(portable::path_of(parent), ec);
    if (!fs::exists(above)) return "its folder " + parent + " does not exist";
    if (!fs::is_directory(above)) return parent + " is not a folder";
    // Made with the mode any new folder gets (0777 less the umask); one made
    // meanwhile by someone else will do.
    made = fs::create_directory(named, ec);
    if (ec) return "cannot make the folder: " + ec.message();
  }
  return check_writable(dir);
}

int make_hidden_file(const std::string& dir, std::string& path, std::string& error) {
  std::error_code ec;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = hidden_name(dir);
    const int fd = portable::create_new_file(name, ec);
    if (fd >= 0) {
      path = name;
      return fd;
    }
    if (ec != std::errc::file_exists) break;
  }
  error = "cannot write in " + dir + ": " + ec.message();
  return -1;
}

std::string make_hidden_folder(const std::string& dir, std::string& error) {
  std::error_code ec;
  const fs::path folder = portable::make_private_folder_in(portable::path_of(dir), hidden_prefix, ec);
  if (ec) {
    error = "cannot write in " + dir + ": " + ec.message();
    return {};
  }
  return portable::text_of(folder);
}

std::string move_into_place(const std::string& temp, const std::string& target) {
  if (const std::error_code ec = portable::replace_file(temp, target)) {
    return "cannot put " + target + " in place: " + ec.message();
  }
  return {};
}

bool move_into_place_if_free(const std::string& temp, const std::string& target) {
  return !portable::move_if_free(temp, target);
}

}  // namespace capture
