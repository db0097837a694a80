// trilldax-modwriter SCORE OUT: reads the text score and writes the module.
// trilldax-modwriter --length SCORE: prints the seconds of one pass.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "music/module.h"
#include "portable/files.h"

int main(int argc, char** argv) {
  const bool length_only = argc == 3 && std::string(argv[1]) == "--length";
  if (!length_only && argc != 3) {
    std::fprintf(stderr, "usage: trilldax-modwriter SCORE OUT.mod | --length SCORE\n");
    return 2;
  }
  const char* score_path = length_only ? argv[2] : argv[1];
  std::ifstream in(score_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "trilldax-modwriter: cannot read %s\n", score_path);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  music::song song;
  std::string error;
  if (!music::read_score(text, song, &error)) {
    std::fprintf(stderr, "%s: %s\n", score_path, error.c_str());
    return 1;
  }
  if (length_only) {
    std::printf("%.3f\n", music::play_seconds(song));
    return 0;
  }
  // Whole or not at all, replacing the module of the build before.
  const auto bytes = music::write_mod(song);
  if (const std::error_code ec = portable::write_whole_file(argv[2], bytes)) {
    std::fprintf(stderr, "trilldax-modwriter: cannot write %s: %s\n", argv[2], ec.message().c_str());
    return 1;
  }
  return 0;
}
