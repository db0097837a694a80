#include "portable/command_line.h"

// What is the same on every system, over arguments() of
// command_line_posix.cpp and command_line_windows.cpp.

namespace portable {

command_line::command_line(int argc, char** argv) : args_(arguments(argc, argv)) {
  for (std::string& arg : args_) pointers_.push_back(arg.data());
  pointers_.push_back(nullptr);
}

}  // namespace portable
