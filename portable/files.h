// Files, the same on POSIX and Windows: binary (never a line end translated),
// written at a position, replaced whole. Paths are text, UTF-8 on Windows,
// turned into the system's names by path_of (paths.h).
//
//   create_file(path, ec)            a descriptor open for writing on a new or
//                                    emptied file, in binary mode, not inherited
//                                    by child processes; -1 and ec on failure
//   create_new_file(path, ec)        the same for a file that must not exist
//                                    yet (ec is file_exists when it does); a
//                                    symbolic link at path is not followed
//   open_for_writing(path, ec)       an existing file (a device, a pipe, ...)
//                                    open for writing as it is: not emptied,
//                                    not made
//   write_some(fd, bytes, n, ec)     one write of up to n bytes at fd's
//                                    position (again after a signal): how many
//                                    were written, or 0 and ec
//   write_all(fd, bytes, n)          writes all n bytes at fd's position,
//                                    resuming after short writes and signals
//   close_file(fd)                   closes it; ec when the close failed (a
//                                    write the system had kept back)
//   truncate_file(fd, size)          cuts the file to size bytes
//   write_at(fd, bytes, n, offset)   writes all n bytes at offset; the position
//                                    that write(2) goes on from is left where
//                                    it was (on Windows it is put back, so no
//                                    other thread may write to fd meanwhile)
//   replace_file(from, to)           renames from to to, replacing a file at to
//                                    (std::rename refuses that on Windows)
//   move_if_free(from, to)           renames from to to where nothing is at to
//                                    yet, in one step (ec file_exists if there
//                                    is)
//   write_whole_file(path, bytes)    the bytes as the whole of path, or path as
//                                    it was: written to path + ".part" first,
//                                    which then replaces path (and is removed
//                                    when anything fails)
//   can_read(path)                   whether this process may open path for
//                                    reading (a folder counts on POSIX)
//   can_write(path)                  whether it may open the existing path for
//                                    writing: "" or ec saying why not
//   open_stream(path, mode)          a C stream on path, for a library that
//                                    takes a FILE* (libpng): fopen's mode,
//                                    always binary, the file not inherited by
//                                    child processes; null and errno on
//                                    failure
//   read_file(path, bytes)           the whole of path into bytes, read
//                                    through open_stream (which the page's
//                                    programs serve from memory,
//                                    host/web/web_files.h); ec on failure,
//                                    file_too_large from 2 GiB on
//   file_system_of(path)             what tells the file system that holds the
//                                    existing path from others (the device on
//                                    POSIX, the volume on Windows); "" when it
//                                    cannot be known
//
// Errors are std::error_code: errno's on POSIX and in the C runtime's calls,
// the system's own codes for Windows' calls; message() says what failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace portable {

int create_file(const std::string& path, std::error_code& ec);
int create_new_file(const std::string& path, std::error_code& ec);
int open_for_writing(const std::string& path, std::error_code& ec);
std::size_t write_some(int fd, const void* bytes, std::size_t count, std::error_code& ec);
std::error_code write_all(int fd, const void* bytes, std::size_t count);
std::error_code close_file(int fd);
std::error_code truncate_file(int fd, std::uint64_t size);
std::error_code write_at(int fd, const void* bytes, std::size_t count, std::uint64_t offset);
std::error_code replace_file(const std::string& from, const std::string& to);
std::error_code move_if_free(const std::string& from, const std::string& to);
std::error_code write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);
bool can_read(const std::filesystem::path& path);
std::error_code can_write(const std::string& path);
std::FILE* open_stream(const std::string& path, const char* mode);
std::error_code read_file(const std::string& path, std::vector<std::uint8_t>& bytes);
std::string file_system_of(const std::string& path);

}  // namespace portable
