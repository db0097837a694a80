// Places in the file system, found or made the same way on POSIX and Windows.
//
//   executable_path()            the running executable's own file, from
//                                /proc/self/exe or GetModuleFileNameW; empty
//                                when it cannot be known
//   make_private_folder(prefix)  a new, empty folder PREFIX-XXXXXX in the
//                                system's temporary folder (TMPDIR, or TMP and
//                                TEMP on Windows) that only this user may
//                                enter: mode 0700 on POSIX; on Windows the
//                                access list it inherits from the user's own
//                                temporary folder. Empty path and ec on failure.
//   make_private_folder_in(dir, prefix)
//                                the same in dir, named PREFIXXXXXXX (the
//                                prefix's own separator, if any, included)
//   refused_name(path)           why this system would refuse to make a file
//                                or folder of that name, in a few words; ""
//                                where it takes it (POSIX takes every name)
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace portable {

std::filesystem::path executable_path();
std::filesystem::path make_private_folder(const std::string& prefix, std::error_code& ec);
std::filesystem::path make_private_folder_in(const std::filesystem::path& dir, const std::string& prefix,
                                             std::error_code& ec);
std::string refused_name(const std::string& path);

}  // namespace portable
