// The command line as text, the same on POSIX and Windows: on Windows in
// UTF-8 (see paths.h), on POSIX the bytes as given.
//
//   portable::command_line line(argc, argv);
//   app.parse(line.argc(), line.argv());
//
//   arguments(argc, argv)   the arguments, the program's name first
//   command_line            them kept, with an argv of their own for a
//                           parser that takes one; its strings live as long
//                           as it does
//
// On Windows main's argv is in the ANSI code page, which holds few of the
// world's letters ("日本" comes as "??"), so the arguments are read again
// from the process's own wide command line (GetCommandLineW), split as
// CommandLineToArgvW splits it; argv is taken where that cannot be had. On
// POSIX they are argv's.
#pragma once

#include <string>
#include <vector>

namespace portable {

std::vector<std::string> arguments(int argc, char** argv);

class command_line {
 public:
  command_line(int argc, char** argv);
  command_line(const command_line&) = delete;
  command_line& operator=(const command_line&) = delete;

  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;  // into args_, then a null, as argv
};

}  // namespace portable
