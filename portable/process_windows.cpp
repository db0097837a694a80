#include "portable/process.h"

#include <cerrno>
#include <cstring>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdio>
#include <filesystem>

#include "portable/close_requests.h"
#include "portable/paths.h"

namespace portable {

namespace {

namespace fs = std::filesystem;

std::string system_message(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// One argument as the C runtime's command-line parser (and
// CommandLineToArgvW) reads it back: quoted where it holds a space, a tab
// or a quote, or is empty; a quote escaped, and the backslashes before a
// quote (or before the closing quote) doubled.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The program a name stands for: a name with a folder as it is; a bare one
// beside this executable, then in each folder of the PATH, with ".exe"
// added when it has no extension. Empty when none is found.
fs::path program_for(const std::string& name) {
  fs::path program = path_of(name);
  if (!program.has_extension()) program += ".exe";
  if (program.has_parent_path()) return is_file(program) ? program : fs::path();
  const fs::path beside = executable_path().parent_path() / program;
  if (!executable_path().empty() && is_file(beside)) return beside;
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t end = path.find(L';', from);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(from, end - from);
    // A folder may be written in quotes, for a ; in its name.
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    // An empty or relative entry would be the current folder again.
    if (!folder.empty() && fs::path(folder).is_absolute() && is_file(fs::path(folder) / program))
      return fs::path(folder) / program;
    from = end + 1;
  }
  return {};
}

// An inheritable duplicate of a descriptor's handle, for one child; null
// when there is none.
HANDLE inheritable(int fd) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

}  // namespace

bool make_pipe(int fds[2], std::size_t room, std::error_code& ec) {
  const unsigned size = room > 0 ? static_cast<unsigned>(room < (1u << 30) ? room : (1u << 30)) : 65536;
  if (::_pipe(fds, size, _O_BINARY | _O_NOINHERIT) != 0) {
    ec = {errno, std::generic_category()};
    return false;
  }
  ec.clear();
  return true;
}

bool make_input_pipe(int fds[2], std::size_t room, std::error_code& ec) {
  if (!make_pipe(fds, room, ec)) return false;
  // Our end alone returns at once when the pipe is full.
  DWORD mode = PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(reinterpret_cast<HANDLE>(::_get_osfhandle(fds[1])), &mode, nullptr, nullptr)) {
    ec = {static_cast<int>(::GetLastError()), std::system_category()};
    ::_close(fds[0]);
    ::_close(fds[1]);
    return false;
  }
  return true;
}

std::size_t write_to_pipe(int fd, const void* bytes, std::size_t count, std::chrono::milliseconds wait,
                          std::error_code& ec) {
  ec.clear();
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  const auto until = std::chrono::steady_clock::now() + wait;
  // A write that does not wait takes all or nothing in one piece, so it is
  // offered in pieces that fit an emptied pipe.
  const DWORD piece = static_cast<DWORD>(count < 65536 ? count : 65536);
  for (;;) {
    DWORD done = 0;
    if (!::WriteFile(h, bytes, piece, &done, nullptr)) {
      const DWORD error = ::GetLastError();
      ec = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? std::make_error_code(std::errc::broken_pipe)
                                                                 : std::error_code(static_cast<int>(error),
                                                                                   std::system_category());
      return 0;
    }
    if (done > 0) return done;
    if (std::chrono::steady_clock::now() >= until) return 0;
    const auto wake = reinterpret_cast<HANDLE>(close_request_wake());
    if (!close_requested() && wake != nullptr) {
      if (::WaitForSingleObject(wake, 2) == WAIT_OBJECT_0) return 0;
    } else {
      ::Sleep(2);
    }
  }
}

process_id start_process(const std::vector<std::string>& args, int in_fd, int out_fd, std::string& error) {
  const std::string& name = args.at(0);
  const fs::path program = program_for(name);
  if (program.empty()) {
    error = "cannot start " + name + ": not found beside this program or on the PATH";
    return no_process;
  }
  std::wstring line;
  // Each argument's UTF-8 in the wide line, as a path's (paths.h): a file
  // name in it reaches the child as the user gave it.
  for (const std::string& a : args) append_argument(line, path_of(a).native());

  // The child's three handles, made inheritable for it alone: the list
  // below hands it these and no other, whatever other threads make
  // inheritable meanwhile.
  HANDLE in = nullptr;
  if (in_fd >= 0) {
    in = inheritable(in_fd);
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) in = null;
  }
  HANDLE out = inheritable(out_fd);
  const auto close_handles = [&] {
    if (in != nullptr) ::CloseHandle(in);
    if (out != nullptr) ::CloseHandle(out);
  };
  if (in == nullptr || out == nullptr) {
    error = "cannot start " + name + ": " + system_message(::GetLastError());
    close_handles();
    return no_process;
  }

  HANDLE handed[2] = {in, out};
  SIZE_T bytes = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
  std::vector<unsigned char> list_memory(bytes);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &bytes) ||
      !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr, nullptr)) {
    error = "cannot start " + name + ": " + system_message(::GetLastError());
    close_handles();
    return no_process;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = out;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION made{};
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                        nullptr, nullptr, &startup.StartupInfo, &made);
  const DWORD why = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  close_handles();
  if (!started) {
    error = "cannot start " + name + ": " + system_message(why);
    return no_process;
  }
  ::CloseHandle(made.hThread);
  return reinterpret_cast<process_id>(made.hProcess);
}

int wait_process(process_id id) {
  const auto process = reinterpret_cast<HANDLE>(id);
  DWORD code = 0;
  const bool known =
      ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return known ? static_cast<int>(code) : no_status;
}

bool wait_process_for(process_id id, std::chrono::milliseconds wait, int& status) {
  const auto process = reinterpret_cast<HANDLE>(id);
  const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(wait.count()));
  if (waited == WAIT_TIMEOUT) return false;
  DWORD code = 0;
  const bool known = waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  status = known ? static_cast<int>(code) : no_status;
  return true;
}

void kill_process(process_id id) {
  ::TerminateProcess(reinterpret_cast<HANDLE>(id), 1);
  wait_process(id);
}

std::string find_program(const std::string& name) { return text_of(program_for(name)); }

std::string describe_status(int status) {
  if (status == no_status) return "could not be waited for";
  const auto code = static_cast<std::uint32_t>(status);
  // A crash ends a process with its exception's code (0xc0000005: an access
  // violation), a status no program gives itself.
  if ((code & 0xf0000000u) == 0xc0000000u) {
    char text[40];
    std::snprintf(text, sizeof text, "ended with exception 0x%08x", code);
    return text;
  }
  return "ended with status " + std::to_string(code);
}

unsigned usable_cores() {
  DWORD_PTR mine = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &mine, &system) && mine != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(mine)));
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

long process_number() { return static_cast<long>(::GetCurrentProcessId()); }

void ignore_broken_pipes() {}

}  // namespace portable
