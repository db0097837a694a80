// The text score reader.
//
// A score is lines of words; a word starting with '#' begins a comment. Top-level statements:
//
//   title WORD                    the module's title (at most 20 characters)
//   sample N INSTRUMENT [volume V] sample slot N (1..31) holds a synthesised
//                                 instrument at default volume V (0..64)
//   track NAME ... end            a column of rows, one per line:
//                                   RR NOTE [SS [EFF]]
//                                 RR the row number from 00, counted and
//                                 checked; NOTE as C-2, C#2 or --- for none;
//                                 SS the sample number (decimal) or ..; EFF a
//                                 ProTracker effect in hex (A08, 037) or ...
//   pattern NAME ... end          four lines "chN TRACK[+T|-T] ...": the
//                                 tracks of channel N in order, each
//                                 optionally transposed by T semitones; their
//                                 rows are repeated until the 64 rows are full
//                                 (their total must divide 64); a channel left
//                                 out is silent
//   order NAME ...                positions, appended in order (several lines)
//
// Notes stay in the ProTracker range C-1..B-3, transposition included; a note
// pushed out of it is an error, not a silent wrap. E6x and EEx are refused:
// they change the song's timing in ways play_seconds() does not follow.
#include <algorithm>
#include <cctype>
#include <map>

#include "music/module.h"

namespace music {
namespace {

struct track {
  std::vector<cell> rows;
};

struct placed {
  std::string name;
  int transpose = 0;
};

bool fail(std::string* error, int line, const std::string& what) {
  if (error != nullptr) *error = "score:" + std::to_string(line) + ": " + what;
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "C-2" / "C#2" -> 1..36, "---" -> 0, anything else -> -1.
int parse_note(const std::string& w) {
  if (w == "---") return 0;
  if (w.size() != 3) return -1;
  static constexpr const char* names = "C D EF G A B";
  int step = -1;
  for (int i = 0; i < 12; ++i)
    if (names[i] == w[0]) step = i;
  if (step < 0) return -1;
  if (w[1] == '#') {
    if (names[step + 1] != ' ') return -1;  // E# and B# are not note names
    step += 1;
  } else if (w[1] != '-') {
    return -1;
  }
  if (w[2] < '1' || w[2] > '3') return -1;
  return (w[2] - '1') * 12 + step + 1;
}

// The words of a line, split at white space. Plain string work rather than a
// string stream: the module is also made from its score in the web page,
// where the streams' locale machinery would weigh more than the show.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t i = 0; i < line.size();) {
    if (space(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !space(line[end])) ++end;
    if (line[i] == '#') break;  // a comment; the sharp inside C#2 is not one
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// Reads the next line of text from at (without its newline) into line:
// false when the text has ended.
bool next_line(const std::string& text, std::size_t& at, std::string& line) {
  if (at >= text.size()) return false;
  const std::size_t end = std::min(text.find('\n', at), text.size());
  line.assign(text, at, end - at);
  at = end + 1;
  return true;
}

bool parse_number(const std::string& w, int low, int high, int& out) {
  if (w.empty() || w.size() > 6) return false;
  int value = 0;
  for (char c : w) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool parse_row(const std::vector<std::string>& w, int expected_row, cell& out, std::string& why) {
  int row = 0;
  if (!parse_number(w[0], 0, rows_per_pattern - 1, row) || w[0].size() != 2 || row != expected_row) {
    why = "expected row " + std::string(expected_row < 10 ? "0" : "") + std::to_string(expected_row);
    return false;
  }
  if (w.size() < 2 || w.size() > 4) {
    why = "a row is: RR NOTE [SAMPLE [EFFECT]]";
    return false;
  }
  const int note = parse_note(w[1]);
  if (note < 0) {
    why = "bad note '" + w[1] + "'";
    return false;
  }
  out.note = static_cast<std::uint8_t>(note);
  if (w.size() >= 3 && w[2] != "..") {
    int s = 0;
    if (!parse_number(w[2], 1, max_samples, s)) {
      why = "bad sample number '" + w[2] + "'";
      return false;
    }
    out.sample = static_cast<std::uint8_t>(s);
  }
  if (w.size() == 4 && w[3] != "...") {
    const std::string& e = w[3];
    const int a = e.size() == 3 ? hex_digit(e[0]) : -1;
    const int b = e.size() == 3 ? hex_digit(e[1]) : -1;
    const int c = e.size() == 3 ? hex_digit(e[2]) : -1;
    if (a < 0 || b < 0 || c < 0) {
      why = "bad effect '" + e + "'";
      return false;
    }
    if (a == 0xE && (b == 0x6 || b == 0xE)) {
      why = "E6x and EEx are not supported";
      return false;
    }
    out.effect = static_cast<std::uint8_t>(a);
    out.param = static_cast<std::uint8_t>(b * 16 + c);
    if (a == 0xC && out.param > 64) {
      why = "volume above 64";
      return false;
    }
  }
  return true;
}

bool parse_placed(const std::string& w, placed& out) {
  const auto sign = w.find_first_of("+-");
  out.name = w.substr(0, sign);
  out.transpose = 0;
  if (sign == std::string::npos) return !out.name.empty();
  int amount = 0;
  if (!parse_number(w.substr(sign + 1), 0, 35, amount)) return false;
  out.transpose = w[sign] == '-' ? -amount : amount;
  return !out.name.empty();
}

}  // namespace

bool read_score(const std::string& text, song& out, std::string* error) {
  song s;
  std::map<std::string, track> tracks;
  std::map<std::string, int> pattern_index;
  std::size_t at = 0;
  std::string line;
  int number = 0;

  // The next non-empty line of a block, as words in r: false at the block's
  // "end" line (closed set) or when the text ends first (closed left false).
  const auto next_in_block = [&](std::vector<std::string>& r, bool& closed) {
    while (next_line(text, at, line)) {
      number += 1;
      r = words_of(line);
      if (r.empty()) continue;
      if (r[0] == "end" && r.size() == 1) {
        closed = true;
        return false;
      }
      return true;
    }
    return false;
  };

  while (next_line(text, at, line)) {
    number += 1;
    const auto w = words_of(line);
    if (w.empty()) continue;

    if (w[0] == "title" && w.size() == 2) {
      if (w[1].size() > 20) return fail(error, number, "title longer than 20 characters");
      s.title = w[1];
    } else if (w[0] == "sample" && (w.size() == 3 || (w.size() == 5 && w[3] == "volume"))) {
      int slot = 0;
      int volume = 64;
      if (!parse_number(w[1], 1, max_samples, slot)) return fail(error, number, "bad sample slot");
      if (w.size() == 5 && !parse_number(w[4], 0, 64, volume)) return fail(error, number, "bad volume");
      if (s.samples.size() < static_cast<std::size_t>(slot)) s.samples.resize(slot);
      sample& smp = s.samples[slot - 1];
      if (!smp.data.empty()) return fail(error, number, "sample slot used twice");
      if (!synthesise(w[2], smp)) return fail(error, number, "unknown instrument '" + w[2] + "'");
      smp.volume = static_cast<std::uint8_t>(volume);
    } else if (w[0] == "track" && w.size() == 2) {
      if (tracks.count(w[1]) != 0) return fail(error, number, "track '" + w[1] + "' defined twice");
      track t;
      bool closed = false;
      std::vector<std::string> r;
      while (next_in_block(r, closed)) {
        cell c;
        std::string why;
        if (static_cast<int>(t.rows.size()) == rows_per_pattern) return fail(error, number, "track longer than 64 rows");
        if (!parse_row(r, static_cast<int>(t.rows.size()), c, why)) return fail(error, number, why);
        t.rows.push_back(c);
      }
      if (!closed) return fail(error, number, "track '" + w[1] + "' has no end");
      if (t.rows.empty() || rows_per_pattern % t.rows.size() != 0)
        return fail(error, number, "track '" + w[1] + "' must have 1, 2, 4, 8, 16, 32 or 64 rows");
      tracks[w[1]] = t;
    } else if (w[0] == "pattern" && w.size() == 2) {
      if (pattern_index.count(w[1]) != 0) return fail(error, number, "pattern '" + w[1] + "' defined twice");
      pattern p{};
      bool closed = false;
      std::vector<std::string> r;
      while (next_in_block(r, closed)) {
        if (r[0].size() != 3 || r[0][0] != 'c' || r[0][1] != 'h' || r[0][2] < '1' || r[0][2] > '4' || r.size() < 2)
          return fail(error, number, "expected chN TRACK ...");
        const int ch = r[0][2] - '1';
        std::vector<cell> column;
        for (std::size_t i = 1; i < r.size(); ++i) {
          placed pl;
          if (!parse_placed(r[i], pl)) return fail(error, number, "bad track reference '" + r[i] + "'");
          const auto found = tracks.find(pl.name);
          if (found == tracks.end()) return fail(error, number, "unknown track '" + pl.name + "'");
          for (cell c : found->second.rows) {
            if (c.note != 0) {
              const int moved = c.note + pl.transpose;
              if (moved < 1 || moved > 36) return fail(error, number, "'" + r[i] + "' leaves the range C-1..B-3");
              c.note = static_cast<std::uint8_t>(moved);
            }
            column.push_back(c);
          }
        }
        if (column.size() > rows_per_pattern || rows_per_pattern % column.size() != 0)
          return fail(error, number, "the tracks of a channel must fill 64 rows evenly");
        for (int row = 0; row < rows_per_pattern; ++row) p[row][ch] = column[row % column.size()];
      }
      if (!closed) return fail(error, number, "pattern '" + w[1] + "' has no end");
      pattern_index[w[1]] = static_cast<int>(s.patterns.size());
      s.patterns.push_back(p);
    } else if (w[0] == "order" && w.size() >= 2) {
      for (std::size_t i = 1; i < w.size(); ++i) {
        const auto found = pattern_index.find(w[i]);
        if (found == pattern_index.end()) return fail(error, number, "unknown pattern '" + w[i] + "'");
        if (s.orders.size() == max_positions) return fail(error, number, "more than 128 positions");
        s.orders.push_back(static_cast<std::uint8_t>(found->second));
      }
    } else {
      return fail(error, number, "unknown statement '" + w[0] + "'");
    }
  }
  if (s.orders.empty()) return fail(error, number, "no order list");
  for (std::size_t i = 0; i < s.samples.size(); ++i)
    if (s.samples[i].data.empty()) return fail(error, number, "sample slot " + std::to_string(i + 1) + " is empty");
  for (const auto& p : s.patterns)
    for (const auto& row : p)
      for (const cell& c : row)
        if (c.sample > s.samples.size()) return fail(error, number, "a row names an undefined sample");
  out = std::move(s);
  return true;
}

}  // namespace music
