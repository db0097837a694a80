// The show on the window host with the start-up options given plainly, so the
// window tests can reach every option of window_host::start():
//
//   window_options_driver [fullscreen] [WIDTHxHEIGHT]
//
// Run from the folder of zozoro.mod. Exit status as trilldax's; 2 for
// arguments it does not know.
#include <cstdio>
#include <cstring>

#include "host/window/window.h"
#include "show/program.h"

int main(int argc, char** argv) {
  window_host::window_options options;
  for (int i = 1; i < argc; i++) {
    char end = 0;
    if (std::strcmp(argv[i], "fullscreen") == 0) {
      options.fullscreen = true;
    } else if (std::sscanf(argv[i], "%dx%d%c", &options.width, &options.height, &end) != 2) {
      std::fprintf(stderr, "usage: window_options_driver [fullscreen] [WIDTHxHEIGHT]\n");
      return 2;
    }
  }
  if (!window_host::start(options)) return 1;
  const int status = show::run_show();
  window_host::stop();
  return status;
}
