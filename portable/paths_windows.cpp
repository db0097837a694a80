#include "portable/paths.h"

#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <random>
#include <utility>

namespace portable {

namespace fs = std::filesystem;

fs::path path_of(std::string_view text) {
  if (text.empty()) return {};
  // Without MB_ERR_INVALID_CHARS a byte that is no UTF-8 becomes U+FFFD.
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return fs::path(std::move(wide));
}

std::string text_of(const fs::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  std::string text(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr,
                                                                  nullptr)),
                   '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), static_cast<int>(text.size()), nullptr, nullptr);
  return text;
}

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
    std::wstring name = path_of(prefix).native();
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

std::string refused_name(const std::string& path) {
  const fs::path parts = path_of(path).relative_path();
  for (auto part = parts.begin(); part != parts.end(); ++part) {
    const std::wstring& name = part->native();
    if (name.empty() || name == L"." || name == L"..") continue;
    // Said of the part where it is not the last, the one the user named.
    const std::string which = std::next(part) == parts.end() ? "" : " (" + text_of(*part) + ")";
    for (const wchar_t c : name) {
      if (c < 32) return "Windows takes no control character in a name" + which;
      if (std::wcschr(L"<>:\"|?*", c) != nullptr)
        return std::string("Windows takes no ") + static_cast<char>(c) + " in a name" + which;
    }
    if (name.back() == L'.' || name.back() == L' ')
      return "Windows takes no name that ends in a dot or a space" + which;
    // A device's name, with an extension or none (and spaces before it),
    // opens the device.
    std::wstring device = name.substr(0, name.find(L'.'));
    while (!device.empty() && device.back() == L' ') device.pop_back();
    std::transform(device.begin(), device.end(), device.begin(), [](wchar_t c) { return std::towupper(c); });
    const bool numbered = device.size() == 4 && (device.starts_with(L"COM") || device.starts_with(L"LPT")) &&
                          std::wcschr(L"0123456789\u00b9\u00b2\u00b3", device[3]) != nullptr;
    if (numbered || device == L"CON" || device == L"PRN" || device == L"AUX" || device == L"NUL" ||
        device == L"CONIN$" || device == L"CONOUT$")
      return "on Windows " + text_of(*part) + " is the device " + text_of(device) + ", not a file";
  }
  return {};
}

}  // namespace portable
