// trilldax-web-pow-recorder SONG OUT.cpp: makes the page's module from its
// song file (music/module.h), as the page does when it loads, with the maths
// library's pow (linked -Wl,--wrap=pow), and writes every call it made and
// its answer as the source of host/web/web_maths.h's web_pow_table, which
// the page's programs use instead of the library's pow. A build tool, run
// under Node with the same library the page's programs are linked with.
#include <cstdio>
#include <string>
#include <vector>

#include "host/web/web_maths.h"
#include "music/module.h"
#include "portable/files.h"

namespace {
std::vector<web_pow_call> calls;
}

extern "C" double __real_pow(double x, double y);
extern "C" double __wrap_pow(double x, double y) {
  const double result = __real_pow(x, y);
  for (const web_pow_call& c : calls)
    if (c.x == x && c.y == y) return result;
  calls.push_back({x, y, result});
  return result;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trilldax-web-pow-recorder SONG OUT.cpp\n");
    return 2;
  }
  std::vector<std::uint8_t> song;
  if (portable::read_file(argv[1], song)) {
    std::fprintf(stderr, "trilldax-web-pow-recorder: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> module;
  std::string error;
  if (!music::read_song_file(song, module, &error)) {
    std::fprintf(stderr, "trilldax-web-pow-recorder: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::string src = "// Written by trilldax-web-pow-recorder from the page's song file. Do not edit.\n";
  src += "#include \"host/web/web_maths.h\"\n\nextern \"C\" {\n";
  // One entry at least, so that the array is never empty; the size counts
  // the calls only.
  src += "const web_pow_call web_pow_table[" + std::to_string(calls.empty() ? 1 : calls.size()) + "] = {\n";
  char line[128];
  for (const web_pow_call& c : calls) {
    std::snprintf(line, sizeof line, "    {%a, %a, %a},\n", c.x, c.y, c.result);
    src += line;
  }
  src += "};\nconst int web_pow_table_size = " + std::to_string(calls.size()) + ";\n}\n";
  // Whole or not at all, replacing the table of the build before.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(src.data());
  if (const std::error_code ec = portable::write_whole_file(argv[2], {bytes, src.size()})) {
    std::fprintf(stderr, "trilldax-web-pow-recorder: cannot write %s: %s\n", argv[2], ec.message().c_str());
    return 1;
  }
  return 0;
}
