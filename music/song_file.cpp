// The module as the web page carries it: the song file.
//
// A song file is the module that write_mod() writes, less what the page can
// make itself: the sample bodies, which synthesise() makes again from each
// sample's name (the instrument's, as the score named it), and in another
// order:
//
//   the 1084-byte header, as it is (title, the 31 sample records with their
//   lengths, loops and volumes, the order list, "M.K.");
//   the patterns' cells channel by channel: every 4-byte cell of channel 1,
//   pattern by pattern and row by row, then those of channel 2, 3 and 4.
//
// A channel's cells follow one another far more alike than a row's four do,
// so the file packs into less than half of what the same bytes take in the
// module's order. unpack_song() checks each instrument it makes against the
// header's record of it (length and loop), so a song file made by another
// writer, or from instruments made otherwise, is refused rather than played
// wrong.
#include <algorithm>

#include "music/module.h"

namespace music {
namespace {

constexpr std::size_t header_bytes = 1084;
constexpr std::size_t sample_record = 30;
constexpr std::size_t cell_bytes = 4;
constexpr std::size_t pattern_bytes = rows_per_pattern * channels * cell_bytes;

std::uint32_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 8 | b[at + 1];
}

// The patterns stored: as many as the highest one the order list names, as
// ProTracker counts them (every one of its 128 entries).
std::size_t stored_patterns(const std::vector<std::uint8_t>& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < max_positions; ++i) count = std::max<std::size_t>(count, b[952 + i] + 1u);
  return count;
}

bool fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what;
  return false;
}

// Offset of cell (pattern, row, channel) in the module's order and in the
// song file's.
std::size_t module_cell(std::size_t p, std::size_t row, std::size_t ch) {
  return header_bytes + p * pattern_bytes + (row * channels + ch) * cell_bytes;
}
std::size_t song_cell(std::size_t patterns, std::size_t p, std::size_t row, std::size_t ch) {
  return header_bytes + ((ch * patterns + p) * rows_per_pattern + row) * cell_bytes;
}

}  // namespace

std::vector<std::uint8_t> write_song_file(const song& s) {
  const std::vector<std::uint8_t> module = write_mod(s);
  const std::size_t patterns = stored_patterns(module);
  std::vector<std::uint8_t> out(module.begin(), module.begin() + header_bytes + patterns * pattern_bytes);
  for (std::size_t p = 0; p < patterns; ++p)
    for (std::size_t row = 0; row < rows_per_pattern; ++row)
      for (std::size_t ch = 0; ch < channels; ++ch)
        std::copy_n(module.begin() + module_cell(p, row, ch), cell_bytes,
                    out.begin() + song_cell(patterns, p, row, ch));
  return out;
}

bool read_song_file(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& module, std::string* error) {
  if (file.size() < header_bytes || !std::equal(file.begin() + 1080, file.begin() + 1084, "M.K."))
    return fail(error, "not a song file: no 4-channel module header");
  const std::size_t patterns = stored_patterns(file);
  if (file.size() != header_bytes + patterns * pattern_bytes)
    return fail(error, "its " + std::to_string(patterns) + " patterns take " +
                           std::to_string(patterns * pattern_bytes) + " bytes, not " +
                           std::to_string(file.size() - header_bytes));
  std::vector<std::uint8_t> out(file);
  for (std::size_t p = 0; p < patterns; ++p)
    for (std::size_t row = 0; row < rows_per_pattern; ++row)
      for (std::size_t ch = 0; ch < channels; ++ch)
        std::copy_n(file.begin() + song_cell(patterns, p, row, ch), cell_bytes,
                    out.begin() + module_cell(p, row, ch));
  sample made;
  for (std::size_t i = 0; i < max_samples; ++i) {
    const std::size_t at = 20 + i * sample_record;
    const std::uint32_t length = get16(file, at + 22) * 2;
    if (length == 0) continue;
    const auto name_end = std::find(file.begin() + at, file.begin() + at + 22, 0);
    const std::string name(file.begin() + at, name_end);
    const std::string which = "sample " + std::to_string(i + 1) + " (" + name + ")";
    if (name.empty() || (made.name != name && !synthesise(name, made))) return fail(error, which + " names no instrument");
    const bool looped = made.loop_length > 0;
    if (made.data.size() != length || get16(file, at + 26) != (looped ? made.loop_start / 2 : 0) ||
        get16(file, at + 28) != (looped ? made.loop_length / 2 : 1))
      return fail(error, which + " is not the instrument made here: its length or its loop differs");
    for (const std::int8_t b : made.data) out.push_back(static_cast<std::uint8_t>(b));
  }
  module = std::move(out);
  return true;
}

}  // namespace music
