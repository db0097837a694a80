/*
 * Passes path bytes to and from the system unchanged and makes private folders with mkdtemp.
 */
#include "portable/paths.h"

#include <cerrno>
#include <cstdlib>

namespace portable {

namespace fs = std::filesystem;

fs::path path_of(std::string_view text) { return fs::path(text); }

std::string text_of(const fs::path& path) { return path.native(); }

fs::path executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

fs::path make_private_folder_in(const fs::path& dir, const std::string& prefix, std::error_code& ec) {
  std::string pattern = (dir / (prefix + "XXXXXX")).string();
  // mkdtemp writes the drawn characters over the six X's in pattern itself, which then holds the
  // folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ec = {errno, std::generic_category()};
    return {};
  }
  ec.clear();
  return pattern;
}

std::string refused_name(const std::string&) { return {}; }

}  // namespace portable
