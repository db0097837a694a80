// Places in the file system, named, found or made the same way on POSIX and
// Windows.
//
// A path the programs hold as text (from the command line, in an option, in
// a message) is UTF-8 on Windows and the bytes the system gave on POSIX; it
// reaches the system, and comes back from it, through these two alone:
//
//   path_of(text)                the path that text names: on Windows its
//                                UTF-8 turned into the system's wide names
//                                (a byte that is no UTF-8 becomes U+FFFD); on
//                                POSIX the bytes as they are
//   text_of(path)                the path as text: UTF-8 on Windows (a name
//                                that is no valid UTF-16 gets U+FFFD where it
//                                is not), the bytes on POSIX
//
// (std::filesystem reads a narrow string in the C runtime's code page on
// Windows, and writes one back in UTF-8: "Åsa" would go in as "Ã\x85sa".)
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
//   refused_name(path)           why this system would make no file or folder
//                                of that name, in a few words; "" where it
//                                would. Windows refuses a name part with one
//                                of < > : " | ? * or a control character in
//                                it, one that ends in a dot or a space, and a
//                                device's (CON, PRN, AUX, NUL, COM0 to COM9,
//                                LPT0 to LPT9, CONIN$, CONOUT$, with an
//                                extension or none), which opens the device;
//                                POSIX takes every name
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace portable {

std::filesystem::path path_of(std::string_view text);
std::string text_of(const std::filesystem::path& path);

std::filesystem::path executable_path();
std::filesystem::path make_private_folder(const std::string& prefix, std::error_code& ec);
std::filesystem::path make_private_folder_in(const std::filesystem::path& dir, const std::string& prefix,
                                             std::error_code& ec);
std::string refused_name(const std::string& path);

}  // namespace portable
