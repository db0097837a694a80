// The module search: up to three folders, each file checked with
// std::filesystem and the platform layer's read test, never throwing (an
// unreadable current folder is named as such and looked in by its bare name
// all the same). Folders are text as the platform layer holds it (UTF-8 on
// Windows) and reach the system through it (portable/paths.h).
#include "show/module_search.h"

#include "portable/files.h"
#include "portable/paths.h"
#include "show/program.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifndef TRILLDAX_DATA_FOLDER
#error "TRILLDAX_DATA_FOLDER: the installed data folder, set by the build"
#endif

namespace show {

namespace fs = std::filesystem;

const char* const installed_data_folder = TRILLDAX_DATA_FOLDER;

namespace {

bool readable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && portable::can_read(path);
}

// A folder's name as it is shown and compared: absolute and without "." or
// ".." steps (the links in it are left as they are).
std::string folder_name(const std::string& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(portable::path_of(folder), ec);
  return ec ? folder : portable::text_of(absolute.lexically_normal());
}

}  // namespace

module_search find_module(const char* name, const std::string& exe_folder, const std::string& data_folder) {
  module_search search;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  search.looked.push_back(ec ? std::string("the current folder") : portable::text_of(here));
  if (readable_file(portable::path_of(name))) {
    search.path = name;
    return search;
  }
  for (const std::string* folder : {&exe_folder, &data_folder}) {
    if (folder->empty()) continue;
    const std::string named = folder_name(*folder);
    if (std::find(search.looked.begin(), search.looked.end(), named) != search.looked.end()) continue;
    search.looked.push_back(named);
    const fs::path candidate = portable::path_of(named) / portable::path_of(name);
    if (readable_file(candidate)) {
      search.path = portable::text_of(candidate);
      return search;
    }
  }
  return search;
}

module_search find_show_module() {
  return find_module(module_file, executable_folder(), installed_data_folder);
}

const char* load_path(const module_search& search) {
  return search.path.empty() ? module_file : search.path.c_str();
}

std::string executable_folder() { return portable::text_of(portable::executable_path().parent_path()); }

std::string module_not_found_line(const char* program, const char* name, const module_search& search) {
  std::string line = std::string(program) + ": " + name + " was not found in ";
  for (std::size_t i = 0; i < search.looked.size(); ++i) {
    if (i > 0) line += i + 1 == search.looked.size() ? " or " : ", ";
    line += search.looked[i];
  }
  return line;
}

}  // namespace show
