#include "portable/paths.h"

// What is the same on every system, over the calls of paths_posix.cpp and
// paths_windows.cpp.

namespace portable {

namespace fs = std::filesystem;

fs::path make_private_folder(const std::string& prefix, std::error_code& ec) {
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return {};
  return make_private_folder_in(temp, prefix + "-", ec);
}

}  // namespace portable
