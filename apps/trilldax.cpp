// trilldax: the show in a window.
//
//   trilldax [--fullscreen] [--window WxH]
//   trilldax --help | --version
//
// --fullscreen starts on the whole screen, --window WxH sets the window's
// first size (at least 320x240); Alt+Return and F11 switch between the two at
// any time. Neither changes what the show draws or plays.
//
// The music, zozoro.mod, is read from the current folder, else from the
// folder of this executable, else from the installed data folder
// (show/module_search.h). Where there is none, the show prints its music
// error line on stdout and this program adds one line on stderr naming the
// file and the folders looked in.
//
// Exit status: the show's (0 after a normal end, 1 when the music cannot be
// started); 1 when there is no display to open the window on, said in one
// line on stderr before anything else happens, and when the connection to the
// X server is lost during the show, one line on stderr at once (x11.h); 2 for
// a bad command line, one line on stderr. On Windows, started from Explorer
// (no console to show them), the lines of a run that fails are shown in one
// message box at its end (portable/console.h).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>

#include "host/window/window.h"
#include "portable/command_line.h"
#include "portable/console.h"
#include "show/module_search.h"
#include "show/program.h"

namespace {

constexpr int status_usage = 2;
constexpr const char* version_line = "trilldax " TRILLDAX_VERSION;

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// "WxH" in screen pixels, each within the window host's bounds; the reason
// when not.
std::optional<std::string> parse_window_size(const std::string& text, window_host::window_options& options) {
  const std::string form = "give the size as WIDTHxHEIGHT in pixels, for example 1280x960";
  const std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return form;
  long long size[2] = {0, 0};
  const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
  for (int i = 0; i < 2; ++i) {
    for (const char c : parts[i]) {
      if (c < '0' || c > '9') return form;
      // Past the largest size the digits are still checked but no longer
      // added: the value stays too large, and cannot overflow.
      if (size[i] <= window_host::max_size) size[i] = size[i] * 10 + (c - '0');
    }
  }
  if (size[0] < window_host::min_width || size[1] < window_host::min_height)
    return "the smallest window is " + size_text(window_host::min_width, window_host::min_height);
  if (size[0] > window_host::max_size || size[1] > window_host::max_size)
    return "the largest window is " + std::to_string(window_host::max_size) + " pixels on a side";
  options.width = static_cast<int>(size[0]);
  options.height = static_cast<int>(size[1]);
  return std::nullopt;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "trilldax: %s\n", message.c_str());
  return status_usage;
}

// Where the module is looked for, as the help says it.
std::string module_places() {
  const std::string data = show::installed_data_folder;
  return "zozoro.mod is read from the current folder, else beside trilldax" +
         (data.empty() ? std::string(".\n") : ", else from " + data + ".\n");
}

#ifdef _WIN32
constexpr const char* close_requests = "The close button and Ctrl+C end it too.\n";
#else
constexpr const char* close_requests = "The close button, Ctrl+C\nand SIGTERM end it too.\n";
#endif

// The show from its command line: the exit status.
int run(int argc, char** argv) {
  window_host::window_options options;
  std::string window_size;
  CLI::App app{"trilldax: a real-time intro, a scroller: a 401-frame title, then a starfield, a waving flag\n"
               "and a scroller with music, until a key is pressed.",
               "trilldax"};
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", version_line, "Show the version and exit");
  app.add_flag("--fullscreen", options.fullscreen, "Start on the whole screen");
  const window_host::window_options defaults;
  auto* window_opt = app.add_option("--window", window_size,
                                    "The window's first size, at least " +
                                        size_text(window_host::min_width, window_host::min_height) + " (default " +
                                        size_text(defaults.width, defaults.height) + ")")
                         ->type_name("WxH");
  app.footer(
      "Keys: any key ends the show, except Alt+Return and F11, which switch between the window and\n"
      "fullscreen (Shift, Ctrl, Alt and the lock keys alone do nothing). " +
      std::string(close_requests) + module_places() +
      "Exit status: 0 after a normal end, 1 no display, the music cannot start or the display is lost,\n"
      "2 bad arguments.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::puts(version_line);
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(std::string(e.what()) + " (see --help)");
  }
  if (window_opt->count() > 0)
    if (auto reason = parse_window_size(window_size, options))
      return usage_error("--window " + window_size + ": " + *reason);

  if (!window_host::start(options)) return 1;
  const show::module_search found = show::find_show_module();
  const int status = show::run_show(show::load_path(found));
  window_host::stop();
  if (status != 0 && found.path.empty()) {
    std::fflush(stdout);  // after the music's own line, on a shared terminal too
    std::fprintf(stderr, "%s\n", show::module_not_found_line("trilldax", show::module_file, found).c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  portable::prepare_console();
  portable::command_line line(argc, argv);
  const int status = run(line.argc(), line.argv());
  // Started from Explorer, where no console shows the lines, a start that
  // failed says why in a message box.
  portable::finish_console(status, "Trilldax");
  return status;
}
