// trilldax: the show in a window. The command line is ignored; the only file
// read is zozoro.mod in the current folder.
//
// Exit status: the show's (0 after a normal end), or 1 when there is no
// display to open the window on, said in one line on stderr before anything
// else happens.
#include "host/window/window.h"
#include "show/program.h"

int main() {
  if (!window_host::start()) return 1;
  const int status = show::run_show();
  window_host::stop();
  return status;
}
