#include "host/web/web_files.h"

#include <emscripten.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "music/module.h"
#include "portable/files.h"

namespace {

struct files {
  std::vector<std::uint8_t> given;   // what the page handed over
  std::vector<std::uint8_t> module;  // zozoro.mod
  std::string error;
  std::string name;  // what the show opens the module by
};

files& state() {
  static files f;
  return f;
}

// The category of read_file's answers: its own, so that no category of the
// library's is linked (theirs name every error of the system).
class folder_category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "page folder"; }
  std::string message(int) const override { return "not in the page's folder"; }
};
const folder_category folder;

}  // namespace

void web_files::serve_module_as(const char* name) { state().name = name; }

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* web_music_buffer(int length) {
  if (length < 0 || length > web_files::max_music_bytes) return nullptr;
  auto& f = state();
  f.given.assign(static_cast<std::size_t>(length), 0);
  f.module.clear();
  return f.given.data();
}

EMSCRIPTEN_KEEPALIVE const char* web_music_ready(int song) {
  auto& f = state();
  if (song == 0) {
    f.module = std::move(f.given);
    return nullptr;
  }
  f.error.clear();
  if (!music::read_song_file(f.given, f.module, &f.error)) return f.error.c_str();
  return nullptr;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_module() { return state().module.data(); }
EMSCRIPTEN_KEEPALIVE int web_module_length() { return static_cast<int>(state().module.size()); }

}  // extern "C"

// The platform layer's read_file, as the page's programs have it: the module
// from memory, nothing else found.
std::error_code portable::read_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const auto& f = state();
  if (f.name.empty() || f.name != path || f.module.empty()) {
    bytes.clear();
    return {ENOENT, folder};
  }
  bytes = f.module;
  return {0, folder};
}
