// The module writer's records: a ProTracker "M.K." module as plain data, the
// score reader that fills it from the text score, the instrument synthesiser,
// the file writer, the play-length calculator and the song file, the module
// without its samples, as the web page carries it.
//
// Contract: read_score() either fills a whole song or returns false with one
// message line "score:LINE: what" in *error; nothing half-read escapes.
// write_mod() serialises exactly the 1084-byte header, the patterns and the
// sample bodies of the standard 31-sample, 4-channel layout. play_seconds()
// walks the order list as a player does (speed, tempo, position jump, pattern
// break) and stops at the first row it would play a second time: the length
// of one pass, loop included once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int channels = 4;
constexpr int rows_per_pattern = 64;
constexpr int max_samples = 31;
constexpr int max_positions = 128;

// One cell of a pattern. note: 0 = none, else 1 + semitones above C-1
// (1..36 = C-1..B-3, the ProTracker range); sample 0 = none.
struct cell {
  std::uint8_t note = 0;
  std::uint8_t sample = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

using pattern = std::array<std::array<cell, channels>, rows_per_pattern>;

struct sample {
  std::string name;
  std::vector<std::int8_t> data;  // even length, at most 131070 bytes
  std::uint8_t volume = 64;       // 0..64
  std::uint8_t finetune = 0;      // 0..15
  std::uint32_t loop_start = 0;   // bytes, even
  std::uint32_t loop_length = 0;  // bytes, even; 0 = no loop
};

struct song {
  std::string title;
  std::vector<sample> samples;       // up to 31, slot i is sample number i + 1
  std::vector<pattern> patterns;
  std::vector<std::uint8_t> orders;  // pattern index per position
};

// The synthesised instruments by name: drums "kick", "snare", "hat",
// "openhat", "crash"; pitched "bass", "chord", "pad", "lead", "bell"
// (music/instruments.cpp says how each is made); false for an unknown name.
bool synthesise(const std::string& instrument, sample& out);

bool read_score(const std::string& text, song& out, std::string* error);

std::vector<std::uint8_t> write_mod(const song& s);

// Seconds of one pass: every row played once, following Bxx/Dxx/Fxx.
double play_seconds(const song& s);

// The song file (music/song_file.cpp says its layout): the module without
// its sample bodies, which the reader makes again with synthesise(). The
// reader gives write_mod(s)'s very bytes for write_song_file(s)'s, or false
// with one line saying why in *error.
std::vector<std::uint8_t> write_song_file(const song& s);
bool read_song_file(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& module, std::string* error);

}  // namespace music
