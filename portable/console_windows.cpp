#include "portable/console.h"

#include <cstdio>
#include <initializer_list>

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "portable/paths.h"

// The streams are pointed at a new descriptor by setting msvcrt's FILE, whose
// layout its headers show (see write_stream_to); the UCRT's is hidden.
#ifdef _UCRT
#error "portable/console_windows.cpp is written for msvcrt's FILE"
#endif

namespace portable {

namespace {

// Whether a standard handle leads anywhere: a file, a pipe, a console.
bool leads_somewhere(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Where a GUI program started with no console keeps its lines, for
// finish_console: a temporary file that the system removes when the process
// ends.
HANDLE kept = INVALID_HANDLE_VALUE;

HANDLE make_kept_file() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 10; ++tries) {
    const std::wstring name = std::wstring(folder, length) + L"trilldax-lines-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(tries);
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

// Points stream (stdout or stderr) and its standard handle at a copy of h,
// unbuffered, so that each line goes out as it is printed. A program started
// without the handle has a stream with no descriptor (-2), which freopen
// refuses to reopen (Wine's msvcrt), so its descriptor is set here: the
// C runtime's own one for the stream, 1 or 2, now leading to h.
bool write_stream_to(std::FILE* stream, HANDLE h) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return false;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(copy), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(copy);
    return false;
  }
  const int own = stream == stdout ? 1 : 2;
  if (fd != own) {
    const bool moved = _dup2(fd, own) == 0;
    _close(fd);
    if (!moved) return false;
  }
  ::SetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                 reinterpret_cast<HANDLE>(_get_osfhandle(own)));
  if (_fileno(stream) != own) stream->_file = own;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return true;
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// The text for a console goes through a relay: the streams that lead to the
// console write into a pipe, and a thread of the relay's own writes what
// comes through it to the console in UTF-16 (WriteConsoleW), whole letters
// at a time. The C runtime writes an unbuffered stream a byte at a time, and
// a console handed the bytes of one letter apart shows none of it (Wine's
// shows U+FFFD for each byte); the console's code page, which the other
// programs at that console share, is left as it is.
struct console_relay {
  HANDLE console = INVALID_HANDLE_VALUE;  // where the text goes
  HANDLE from = nullptr;                  // the pipe's read end
  HANDLE thread = nullptr;
  bool streams[2] = {false, false};       // stdout, stderr write into it
};
console_relay relay;

// How much of bytes[0, count) is whole UTF-8 letters: a letter cut short at
// the end waits for the rest of its bytes.
std::size_t whole_letters(const char* bytes, std::size_t count) {
  std::size_t lead = count;
  for (int back = 0; lead > 0 && back < 3 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xc0) == 0x80; ++back)
    --lead;
  if (lead == 0) return count;
  const auto first = static_cast<unsigned char>(bytes[lead - 1]);
  const std::size_t length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
  return count - (lead - 1) < length ? lead - 1 : count;
}

void write_to_console(const char* bytes, std::size_t count) {
  if (count == 0) return;
  // A byte that is no UTF-8 becomes U+FFFD.
  const std::wstring wide = path_of(std::string_view(bytes, count)).native();
  for (std::size_t done = 0; done < wide.size();) {
    DWORD written = 0;
    if (!::WriteConsoleW(relay.console, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

DWORD WINAPI run_relay(void*) {
  char bytes[4096 + 3];
  std::size_t held = 0;  // the start of a letter cut short
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(relay.from, bytes + held, 4096, &got, nullptr) || got == 0) break;
    const std::size_t count = held + got;
    const std::size_t whole = whole_letters(bytes, count);
    write_to_console(bytes, whole);
    held = count - whole;
    std::memmove(bytes, bytes + whole, held);
  }
  write_to_console(bytes, held);
  return 0;
}

// At the end of the program: what the streams hold is written, their ends
// of the pipe are closed, and the relay passes on the rest before the
// process ends.
void end_relay() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (relay.streams[0]) _close(1);
  if (relay.streams[1]) _close(2);
  ::WaitForSingleObject(relay.thread, 5000);
}

// Relays the streams marked in to_console to console, a console output
// handle that the relay takes; where the relay cannot start, they are
// written to the console as they come.
void start_relay(HANDLE console, const bool to_console[2]) {
  std::FILE* const streams[2] = {stdout, stderr};
  HANDLE to = nullptr;
  relay.console = console;
  if (::CreatePipe(&relay.from, &to, nullptr, 0)) {
    relay.thread = ::CreateThread(nullptr, 0, run_relay, nullptr, 0, nullptr);
    if (relay.thread == nullptr) {
      ::CloseHandle(relay.from);
      ::CloseHandle(to);
      to = nullptr;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!to_console[i]) continue;
    if (to != nullptr)
      relay.streams[i] = write_stream_to(streams[i], to);
    else
      write_stream_to(streams[i], console);
  }
  if (to != nullptr) {
    ::CloseHandle(to);
    std::atexit(end_relay);
  }
}

}  // namespace

void prepare_console() {
  const bool out = leads_somewhere(STD_OUTPUT_HANDLE);
  const bool err = leads_somewhere(STD_ERROR_HANDLE);
  bool to_console[2] = {is_console(::GetStdHandle(STD_OUTPUT_HANDLE)), is_console(::GetStdHandle(STD_ERROR_HANDLE))};
  HANDLE console = INVALID_HANDLE_VALUE;
  // A console program has the console it was started in (or one of its own);
  // a GUI program has none unless it attaches to its parent's. What leads
  // nowhere is written to that console, or where there is none (Explorer
  // started it) kept for finish_console.
  if ((!out || !err) && ::GetConsoleWindow() == nullptr) {
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
      console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
      if (console != INVALID_HANDLE_VALUE) {
        to_console[0] = to_console[0] || !out;
        to_console[1] = to_console[1] || !err;
      }
    } else if ((kept = make_kept_file()) != INVALID_HANDLE_VALUE) {
      if (!out) write_stream_to(stdout, kept);
      if (!err) write_stream_to(stderr, kept);
    }
  }
  for (std::FILE* stream : {stdout, stderr}) {
    // A GUI program's stream that leads nowhere has no descriptor to set.
    const int fd = _fileno(stream);
    if (fd >= 0 && _get_osfhandle(fd) != -1) _setmode(fd, _O_BINARY);
  }
  if (!to_console[0] && !to_console[1]) return;
  // The relay's own handle of the console, where it has none yet: the
  // standard handle that leads there.
  if (console == INVALID_HANDLE_VALUE &&
      !::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(to_console[0] ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                         ::GetCurrentProcess(), &console, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return;
  start_relay(console, to_console);
}

void finish_console(int status, const char* title) {
  if (kept == INVALID_HANDLE_VALUE || status == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // Read from its start: the descriptors' writes have moved the position
  // they share with this handle.
  std::string text;
  char block[4096];
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(text.size());
    DWORD got = 0;
    if (!::ReadFile(kept, block, sizeof block, &got, &at) || got == 0) break;
    text.append(block, got);
    if (text.size() >= 65536) break;  // far more than a message box shows
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  // UTF-8 into the system's wide text, as a path's (paths.h).
  ::MessageBoxW(nullptr, path_of(text).c_str(), path_of(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool is_terminal(std::FILE* stream) {
  // A stream that the relay takes to a console writes into its pipe.
  if ((stream == stdout && relay.streams[0]) || (stream == stderr && relay.streams[1])) return true;
  const int fd = _fileno(stream);
  if (fd < 0) return false;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

int take_stdout() {
  std::fflush(stdout);
  const int data = _dup(_fileno(stdout));
  if (data < 0) return -1;
  if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
    _close(data);
    return -1;
  }
  _setmode(data, _O_BINARY);
  // Not inherited by the processes the program starts.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(data)), HANDLE_FLAG_INHERIT, 0);
  return data;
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
