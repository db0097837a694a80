// trilldax-modwriter SCORE OUT.mod: reads the text score and writes the module.
// trilldax-modwriter --song SCORE OUT.song: writes the song file instead, the
// module without its samples, as the web page carries it (music/module.h).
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
  const bool song_file = args.size() == 4 && args[1] == "--song";
  if (!length_only && !song_file && (args.size() != 3 || args[1].starts_with("--"))) {
    std::fprintf(stderr, "usage: trilldax-modwriter SCORE OUT.mod | --song SCORE OUT.song | --length SCORE\n");
    return 2;
  }
  const std::string& score_path = length_only || song_file ? args[2] : args[1];
  const std::string& out_path = song_file ? args[3] : args[2];
  std::vector<std::uint8_t> score;
  if (portable::read_file(score_path, score)) {
    std::fprintf(stderr, "trilldax-modwriter: cannot read %s\n", score_path.c_str());
    return 1;
  }
  const std::string text(score.begin(), score.end());
  music::song song;
  std::string error;
  if (!music::read_score(text, song, &error)) {
    std::fprintf(stderr, "%s: %s\n", score_path.c_str(), error.c_str());
    return 1;
  }
  if (length_only) {
    std::printf("%.3f\n", music::play_seconds(song));
    return 0;
  }
  // Whole or not at all, replacing the file of the build before.
  const auto bytes = song_file ? music::write_song_file(song) : music::write_mod(song);
  if (const std::error_code ec = portable::write_whole_file(out_path, bytes)) {
    std::fprintf(stderr, "trilldax-modwriter: cannot write %s: %s\n", out_path.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
