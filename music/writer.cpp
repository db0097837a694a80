// trilldax-modwriter SCORE OUT.mod: reads the text score and writes the module.
// trilldax-modwriter --song SCORE OUT.song: writes the song file instead, the
// module without its samples, as the web page carries it (music/module.h).
// trilldax-modwriter --length SCORE: prints the seconds of one pass.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "music/module.h"
#include "portable/files.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool length_only = argc == 3 && mode == "--length";
  const bool song_file = argc == 4 && mode == "--song";
  if (!length_only && !song_file && (argc != 3 || mode.starts_with("--"))) {
    std::fprintf(stderr, "usage: trilldax-modwriter SCORE OUT.mod | --song SCORE OUT.song | --length SCORE\n");
    return 2;
  }
  const char* score_path = length_only || song_file ? argv[2] : argv[1];
  const char* out_path = song_file ? argv[3] : argv[2];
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
  // Whole or not at all, replacing the file of the build before.
  const auto bytes = song_file ? music::write_song_file(song) : music::write_mod(song);
  if (const std::error_code ec = portable::write_whole_file(out_path, bytes)) {
    std::fprintf(stderr, "trilldax-modwriter: cannot write %s: %s\n", out_path, ec.message().c_str());
    return 1;
  }
  return 0;
}
