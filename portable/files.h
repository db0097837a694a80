// Files, the same on POSIX and Windows: binary (never a line end translated),
// written at a position, replaced whole. Paths are narrow strings, converted
// for Windows' wide calls as std::filesystem converts them.
//
//   create_file(path, ec)            a descriptor open for writing on a new or
//                                    emptied file, in binary mode, not inherited
//                                    by child processes; -1 and ec on failure
//   write_at(fd, bytes, n, offset)   writes all n bytes at offset; the position
//                                    that write(2) goes on from is left where
//                                    it was (on Windows it is put back, so no
//                                    other thread may write to fd meanwhile)
//   replace_file(from, to)           renames from to to, replacing a file at to
//                                    (std::rename refuses that on Windows)
//   write_whole_file(path, bytes)    the bytes as the whole of path, or path as
//                                    it was: written to path + ".part" first,
//                                    which then replaces path (and is removed
//                                    when anything fails)
//   can_read(path)                   whether this process may open path for
//                                    reading (a folder counts on POSIX)
//
// Errors are std::error_code: errno's on POSIX and in the C runtime's calls,
// the system's own codes for Windows' calls; message() says what failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace portable {

int create_file(const std::string& path, std::error_code& ec);
std::error_code write_at(int fd, const void* bytes, std::size_t count, std::uint64_t offset);
std::error_code replace_file(const std::string& from, const std::string& to);
std::error_code write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);
bool can_read(const std::filesystem::path& path);

}  // namespace portable
