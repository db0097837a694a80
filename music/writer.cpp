// trilldax-modwriter SCORE OUT: reads the text score and writes the module.
// trilldax-modwriter --length SCORE: prints the seconds of one pass.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "music/module.h"
#include "portable/command_line.h"
#include "portable/files.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = portable::arguments(argc, argv);
  const bool length_only = args.size() == 3 && args[1] == "--length";
  if (!length_only && args.size() != 3) {
    std::fprintf(stderr, "usage: trilldax-modwriter SCORE OUT.mod | --length SCORE\n");
    return 2;
  }
  const char* score_path = (length_only ? args[2] : args[1]).c_str();
  std::vector<std::uint8_t> score;
  if (portable::read_file(score_path, score)) {
    std::fprintf(stderr, "trilldax-modwriter: cannot read %s\n", score_path);
    return 1;
  }
  const std::string text(score.begin(), score.end());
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
  if (const std::error_code ec = portable::write_whole_file(args[2], bytes)) {
    std::fprintf(stderr, "trilldax-modwriter: cannot write %s: %s\n", args[2].c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
