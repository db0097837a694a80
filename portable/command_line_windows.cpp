#include "portable/command_line.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include "portable/paths.h"

namespace portable {

std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // The C runtime splits the line as CommandLineToArgvW does, so the two
  // counts agree; where they do not, argv is what the program was given.
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return {argv, argv + argc};
  }
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(text_of(std::filesystem::path(wide[i])));
  ::LocalFree(wide);
  return args;
}

}  // namespace portable
