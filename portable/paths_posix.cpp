#include "portable/paths.h"

#include <cerrno>
#include <cstdlib>

namespace portable {

namespace fs = std::filesystem;

fs::path executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

fs::path make_private_folder_in(const fs::path& dir, const std::string& prefix, std::error_code& ec) {
  std::string pattern = (dir / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ec = {errno, std::generic_category()};
    return {};
  }
  ec.clear();
  return pattern;
}

}  // namespace portable
