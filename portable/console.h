// The console, the same on POSIX and Windows.
//
//   prepare_console()   at the start of main: on Windows, stdout and stderr
//                       in binary mode (the bytes are Linux's: "\n" ends a
//                       line, a console shows it as one), what goes to a
//                       console shown there as the UTF-8 it is (through a
//                       thread of its own, whatever the console's code
//                       page), and for a program built for the GUI subsystem
//                       (which opens no console window of its own) whose
//                       stdout or stderr leads nowhere:
//                         - started from a console (cmd, "start /wait"), that
//                           console, the process's parent's: what leads
//                           nowhere is written there;
//                         - started with no console at all (from Explorer),
//                           what it writes is kept, for finish_console.
//                       Nothing on POSIX.
//   finish_console(status, title)
//                       at the end of main: where a GUI program's lines were
//                       kept and status is not 0, shows them in one message
//                       box titled title, so that a double-click that cannot
//                       start says why. Nothing elsewhere, and on POSIX.
//   is_terminal(stream) whether stdout or stderr is a terminal (on Windows a
//                       console: not the null device, which the C runtime's
//                       isatty also counts)
//   take_stdout()       for a program that writes its data to standard
//                       output: a new descriptor for what stdout leads to
//                       (binary, not inherited), and from now on whatever
//                       is written to stdout (the program's console lines,
//                       a library's) goes to stderr; -1 when it cannot be
//                       had, stdout then as it was
//   quiet_stderr        while one lives, whatever is written to the
//                       process's stderr (by a library, bypassing the
//                       program) goes to the null device. The descriptor is
//                       the whole process's: only where one thread writes.
#pragma once

#include <cstdio>

namespace portable {

void prepare_console();
void finish_console(int status, const char* title);
bool is_terminal(std::FILE* stream);
int take_stdout();

class quiet_stderr {
 public:
  quiet_stderr();
  ~quiet_stderr();
  quiet_stderr(const quiet_stderr&) = delete;
  quiet_stderr& operator=(const quiet_stderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace portable
