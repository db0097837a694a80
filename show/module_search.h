// Where the show finds its music. The show has always opened zozoro.mod by
// its bare name in the current folder; an installed or unpacked show is
// started from anywhere, so the file is also looked for beside the executable
// and in the data folder it was installed into. Free of SDL and of the show,
// for every executable that runs the show.
//
//   find_module(name, exe, data)   the first of: name in the current folder
//                                  (given back as the bare name, the very
//                                  file the show has always opened), in
//                                  folder exe, in folder data (full paths);
//                                  empty folders are skipped, one named twice
//                                  is looked in once
//   find_show_module()             find_module for the show's own zozoro.mod,
//                                  beside this executable, then installed
//   load_path(search)              what to load: the file found, else the
//                                  bare name (the music then says it is missing)
//   executable_folder()            the folder of the running executable
//                                  ("" when it cannot be known)
//   installed_data_folder          the data folder compiled into the build,
//                                  <datadir>/trilldax; empty on Windows, where
//                                  the show is unpacked, not installed, and so
//                                  looks in the current folder, then beside
//                                  the executable
//   module_not_found_line(...)     the one line that says, after the music's
//                                  own error, which file was missing and where
//                                  it was looked for
//
// A file counts when it is a regular file (a link to one included) that this
// process may read; a folder or an unreadable file by that name is passed by.
#pragma once

#include <string>
#include <vector>

namespace show {

struct module_search {
  std::string path;                 // the file to load; empty when none was found
  std::vector<std::string> looked;  // the folders looked in, in order, each once
};

module_search find_module(const char* name, const std::string& exe_folder, const std::string& data_folder);

module_search find_show_module();
const char* load_path(const module_search& search);

std::string executable_folder();

extern const char* const installed_data_folder;

// "PROGRAM: NAME was not found in A, B or C", without the newline.
std::string module_not_found_line(const char* program, const char* name, const module_search& search);

}  // namespace show
