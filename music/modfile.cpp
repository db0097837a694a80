// Serialising a song as a 31-sample ProTracker "M.K." file, and the length
// of one pass through it.
//
// Layout: 20-byte title; 31 sample records of 30 bytes (22-byte name, length
// in words, finetune, volume, loop start in words, loop length in words, all
// big-endian; a loop length of 1 word means no loop); the number of positions,
// the restart byte, 128 pattern numbers, "M.K."; the patterns used by the
// order list, 64 rows of 4 cells of 4 bytes (sample high nibble + period,
// sample low nibble + effect, parameter); then the sample bodies.
#include "music/module.h"

namespace music {
namespace {

// ProTracker periods at finetune 0, C-1..B-3.
constexpr std::array<std::uint16_t, 36> periods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_text(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

std::size_t stored_patterns(const song& s) {
  std::size_t count = 0;
  for (std::uint8_t p : s.orders) count = std::max<std::size_t>(count, p + 1u);
  return count;
}

}  // namespace

std::vector<std::uint8_t> write_mod(const song& s) {
  std::vector<std::uint8_t> out;
  put_text(out, s.title, 20);
  for (int i = 0; i < max_samples; ++i) {
    const sample* smp = i < static_cast<int>(s.samples.size()) ? &s.samples[i] : nullptr;
    put_text(out, smp ? smp->name : std::string(), 22);
    put16(out, smp ? static_cast<std::uint32_t>(smp->data.size() / 2) : 0);
    out.push_back(smp ? smp->finetune : 0);
    out.push_back(smp ? smp->volume : 0);
    const bool looped = smp != nullptr && smp->loop_length > 0;
    put16(out, looped ? smp->loop_start / 2 : 0);
    put16(out, looped ? smp->loop_length / 2 : 1);
  }
  out.push_back(static_cast<std::uint8_t>(s.orders.size()));
  out.push_back(127);  // the restart byte as ProTracker writes it
  for (int i = 0; i < max_positions; ++i) out.push_back(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0);
  put_text(out, "M.K.", 4);
  for (std::size_t p = 0; p < stored_patterns(s); ++p) {
    for (const auto& row : s.patterns[p]) {
      for (const cell& c : row) {
        const std::uint16_t period = c.note ? periods[c.note - 1u] : 0;
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (period >> 8)));
        out.push_back(static_cast<std::uint8_t>(period & 0xFF));
        out.push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | c.effect));
        out.push_back(c.param);
      }
    }
  }
  for (const sample& smp : s.samples)
    for (std::int8_t b : smp.data) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

double play_seconds(const song& s) {
  // A row lasts speed ticks of 2.5 / tempo seconds each (the Amiga's CIA
  // timer at 125 = 50 Hz). Fxx below 32 sets the speed, from 32 the tempo.
  int speed = 6;
  int tempo = 125;
  double seconds = 0.0;
  std::vector<std::array<bool, rows_per_pattern>> seen(s.orders.size());
  for (auto& v : seen) v.fill(false);
  std::size_t position = 0;
  int row = 0;
  while (position < s.orders.size() && !seen[position][row]) {
    seen[position][row] = true;
    const auto& cells = s.patterns[s.orders[position]][row];
    int jump_to = -1;
    int break_to = -1;
    for (const cell& c : cells) {
      if (c.effect == 0xF && c.param != 0) {
        if (c.param < 32) speed = c.param;
        else tempo = c.param;
      } else if (c.effect == 0xB) {
        jump_to = c.param;
      } else if (c.effect == 0xD) {
        break_to = (c.param >> 4) * 10 + (c.param & 0xF);
      }
    }
    seconds += speed * 2.5 / tempo;
    if (jump_to >= 0 || break_to >= 0) {
      position = jump_to >= 0 ? static_cast<std::size_t>(jump_to) : position + 1;
      row = break_to >= 0 && break_to < rows_per_pattern ? break_to : 0;
    } else if (++row == rows_per_pattern) {
      row = 0;
      position += 1;
    }
  }
  return seconds;
}

}  // namespace music
