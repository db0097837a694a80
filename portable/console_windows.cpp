#include "portable/console.h"

#include <cstdio>
#include <initializer_list>

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace portable {

namespace {

// Whether a standard handle leads anywhere: a file, a pipe, a console.
bool leads_somewhere(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void prepare_console() {
  const bool out = leads_somewhere(STD_OUTPUT_HANDLE);
  const bool err = leads_somewhere(STD_ERROR_HANDLE);
  // A console program has the console it was started in (or one of its own);
  // a GUI program has none unless it attaches to its parent's.
  if ((!out || !err) && ::GetConsoleWindow() == nullptr && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out && std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (!err && std::freopen("CONOUT$", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  for (std::FILE* stream : {stdout, stderr}) {
    // A GUI program's stream that leads nowhere has no descriptor to set.
    const int fd = _fileno(stream);
    if (fd >= 0 && _get_osfhandle(fd) != -1) _setmode(fd, _O_BINARY);
  }
}

bool is_terminal(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return false;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

quiet_stderr::quiet_stderr() {
  std::fflush(stderr);
  saved_ = _dup(_fileno(stderr));
  const int null = _open("NUL", _O_WRONLY | _O_BINARY);
  if (saved_ >= 0 && null >= 0) _dup2(null, _fileno(stderr));
  if (null >= 0) _close(null);
}

quiet_stderr::~quiet_stderr() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    _dup2(saved_, _fileno(stderr));
    _close(saved_);
  }
}

}  // namespace portable
