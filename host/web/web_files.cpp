#include "host/web/web_files.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/module.h"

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

// The link's fopen (-Wl,--wrap=fopen): the module read from memory, nothing
// else found. The show only ever reads its module.
FILE* __wrap_fopen(const char* path, const char* mode) {
  auto& f = state();
  if (f.name.empty() || f.name != path || f.module.empty() || std::strchr(mode, 'w') != nullptr ||
      std::strchr(mode, 'a') != nullptr || std::strchr(mode, '+') != nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  return fmemopen(f.module.data(), f.module.size(), "rb");
}

}  // extern "C"
