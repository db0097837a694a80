#include "portable/paths.h"

#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <random>

namespace portable {

namespace fs = std::filesystem;

fs::path executable_path() {
  // The buffer grows until the whole name fits (a long path can pass MAX_PATH).
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(name.size());
    const DWORD got = ::GetModuleFileNameW(nullptr, name.data(), size);
    if (got == 0) return {};
    if (got < size) return fs::path(std::wstring(name.data(), got));
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

fs::path make_private_folder_in(const fs::path& dir, const std::string& prefix, std::error_code& ec) {
  // No mkdtemp: names are drawn until one is free. random_device is the
  // system's cryptographic source here (rand_s), so the names are not guessed.
  std::random_device source;
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = fs::path(prefix).wstring();
    for (int k = 0; k < 6; ++k) name += static_cast<wchar_t>(letters[source() % (sizeof letters - 1)]);
    const fs::path folder = dir / name;
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
      ec.clear();
      return folder;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      ec = {static_cast<int>(error), std::system_category()};
      return {};
    }
  }
  ec = std::make_error_code(std::errc::file_exists);
  return {};
}

}  // namespace portable
