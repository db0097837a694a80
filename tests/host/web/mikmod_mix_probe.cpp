// mikmod-mix-probe [MODULE...]: the mix of modules as the library it is
// linked with plays them, one line a module: its name, the sample frames
// mixed and a hash of them. Built twice under Node in the web build, with the
// page's library and with the library without the page's own patches
// (host/web/mikmod.cmake); tests/host/web/mikmod_trim.sh compares their lines.
//
// Besides the modules named, it plays modules of its own, written by the
// module writer (music/): the effect tour, which uses every ProTracker effect
// 0-F and E0-EF with a range of parameters, on looped and one-shot samples,
// and the jump tour, which moves about the song with Bxx, Dxx, E6x and EEx
// and ends it with F00. Each is mixed in pieces of changing length, as the
// page's output asks for them, for the same number of sample frames in both
// builds, with the show's settings: 44100 Hz, 16-bit stereo, no interpolation.
#include <mikmod.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/module.h"
#include "tests/lib/hand_mixed_output.h"

namespace {

struct writer {
  music::song s;
  void put(int pattern, int row, int channel, int note, int sample, int effect, int param) {
    if (static_cast<int>(s.patterns.size()) <= pattern) s.patterns.resize(pattern + 1);
    s.patterns[pattern][row][channel] = {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(sample),
                                         static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(param)};
  }
};

// Samples 1 bass (one-shot), 2 lead (looped), 3 kick (one-shot, made for
// B-3), 4 bell (one-shot), 5 pad (one-shot, long).
music::song with_samples() {
  music::song s;
  s.title = "probe";
  for (const char* name : {"bass", "lead", "kick", "bell", "pad"}) {
    music::sample smp;
    music::synthesise(name, smp);
    smp.volume = 48;
    s.samples.push_back(smp);
  }
  return s;
}

// Every effect 0-F but B, D and F's end, and every E0-EF but E6 and EE, each
// on a row of its own with a note, then on rows without one, over channels 1
// to 3; channel 4 keeps a looped lead going under them. Parameters sweep
// the nibbles, so slides run both ways and off the ends of their ranges.
music::song effect_tour() {
  writer w{with_samples()};
  int pattern = 0;
  int row = 0;
  const auto next_row = [&] {
    if (++row == music::rows_per_pattern) {
      row = 0;
      ++pattern;
    }
  };
  const int params[] = {0x00, 0x01, 0x0F, 0x10, 0x37, 0x73, 0x88, 0xF0, 0xFF};
  for (int effect = 0; effect < 16; ++effect) {
    if (effect == 0xB || effect == 0xD || effect == 0xE) continue;
    for (const int param : params) {
      const int p = effect == 0xF ? (param == 0 ? 6 : param) : effect == 0xC ? param % 0x41 : param;
      const int channel = (effect + param) % 3;
      // A note to slide to or from, then the effect with a new note, then
      // alone for two rows.
      w.put(pattern, row, channel, 13 + effect, 1 + (effect + param) % 5, 0, 0);
      w.put(pattern, row, 3, (param % 2) ? 20 : 0, (param % 2) ? 2 : 0, 0xC, 40);
      next_row();
      w.put(pattern, row, channel, 25 - effect % 7, (param % 3) ? 1 + param % 5 : 0, effect, p);
      next_row();
      w.put(pattern, row, channel, 0, 0, effect, p);
      next_row();
      w.put(pattern, row, channel, 0, param % 4 == 0 ? 2 : 0, effect, effect == 0x3 || effect == 0x4 ? 0 : p);
      next_row();
    }
  }
  for (int sub = 0; sub < 16; ++sub) {
    if (sub == 0x6 || sub == 0xE) continue;
    for (int x = 0; x < 16; x += sub == 0x4 || sub == 0x7 ? 1 : 3) {
      const int channel = (sub + x) % 3;
      w.put(pattern, row, channel, 8 + sub, 1 + (sub + x) % 5, 0x4, 0x46);
      next_row();
      const bool with_note = sub == 0x5 || sub == 0x9 || sub == 0xD;
      w.put(pattern, row, channel, with_note ? 18 : 0, sub == 0x5 ? 2 : 0, 0xE, sub << 4 | x);
      next_row();
      w.put(pattern, row, channel, 0, 0, sub == 0x3 ? 0x3 : 0x4, 0x28);
      next_row();
    }
  }
  // A sample number without a note, one of an empty sample slot, a note
  // without a sample, a note beyond the loop's end with 9xx.
  w.put(pattern, row, 0, 0, 4, 0, 0);
  w.put(pattern, row, 1, 20, 9, 0, 0);
  next_row();
  w.put(pattern, row, 0, 30, 0, 0x9, 0xFF);
  w.put(pattern, row, 1, 5, 2, 0x9, 0x40);
  w.s.patterns.resize(pattern + 1);
  for (int p = 0; p <= pattern; ++p) w.s.orders.push_back(static_cast<std::uint8_t>(p));
  return w.s;
}

// The song moved about: loops within a pattern (E6x, one under a pattern
// delay EEx), a break into the middle of the next pattern (Dxx), a jump
// ahead (Bxx), a break past the last row, and F00, which ends the song.
// (A jump back, which loops the song, is zozoro.mod's.)
music::song jump_tour() {
  writer w{with_samples()};
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < music::rows_per_pattern; r += 4) w.put(p, r, 0, 13 + r % 12, 1 + (p + r) % 5, 0, 0);
  w.put(0, 2, 1, 24, 4, 0xE, 0x60);
  w.put(0, 6, 1, 0, 0, 0xE, 0x63);
  w.put(0, 7, 2, 0, 0, 0xE, 0xE2);
  w.put(0, 10, 1, 0, 0, 0xE, 0x62);
  w.put(0, 12, 1, 0, 0, 0xE, 0x60);
  w.put(0, 14, 3, 20, 2, 0xE, 0xE3);
  w.put(0, 15, 1, 0, 0, 0xE, 0x61);
  w.put(0, 20, 2, 0, 0, 0xD, 0x16);  // into row 16 of the next pattern
  w.put(1, 40, 3, 0, 0, 0xB, 0x03);  // ahead to position 3, over pattern 2
  w.put(3, 8, 0, 0, 0, 0xD, 0x99);   // a break past the last row, into position 4
  w.put(2, 30, 1, 0, 0, 0xF, 0x00);  // the end
  w.s.orders = {0, 1, 2, 3, 2};
  return w.s;
}

// 64-bit FNV-1a over the samples' bytes.
std::uint64_t hash_bytes(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Plays a module from memory for seconds, in pieces of changing length; the
// line to print, or one that says why it could not.
std::string play(const std::string& name, std::vector<std::uint8_t> module, int seconds) {
  MODULE* m = Player_LoadMem(reinterpret_cast<const char*>(module.data()), static_cast<int>(module.size()), 64, 0);
  if (m == nullptr) return name + " not loaded: " + MikMod_strerror(MikMod_errno);
  MikMod_SetNumVoices(m->numchn, -1);
  Player_Start(m);
  std::vector<std::int16_t> block(8192 * 2);
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::uint32_t lcg = 1;
  const long total = 44100L * seconds;
  long done = 0;
  while (done < total) {
    lcg = lcg * 1664525u + 1013904223u;
    long n = 1 + static_cast<long>(lcg >> 19);  // 1 to 8192
    if (n > total - done) n = total - done;
    VC_WriteBytes(reinterpret_cast<SBYTE*>(block.data()), static_cast<ULONG>(n * 4));
    h = hash_bytes(h, reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(n) * 4);
    done += n;
  }
  Player_Stop();
  Player_Free(m);
  char line[128];
  std::snprintf(line, sizeof line, "%s %ld %016llx", name.c_str(), done, static_cast<unsigned long long>(h));
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  md_mixfreq = 44100;
  md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC;
  md_device = 0;
  MikMod_RegisterDriver(&test_output::hand_mixed);
  MikMod_RegisterLoader(&load_mod);
  if (MikMod_Init("") != 0) {
    std::fprintf(stderr, "mikmod-mix-probe: %s\n", MikMod_strerror(MikMod_errno));
    return 1;
  }
  // The effect tour for as long as one pass lasts, and a little more; the
  // jump tour's length is not play_seconds()'s (E6x, EEx).
  const music::song effects = effect_tour();
  std::printf("%s\n", play("effect-tour", music::write_mod(effects), static_cast<int>(music::play_seconds(effects)) + 5).c_str());
  std::printf("%s\n", play("jump-tour", music::write_mod(jump_tour()), 60).c_str());
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      std::fprintf(stderr, "mikmod-mix-probe: cannot read %s\n", argv[i]);
      status = 1;
      continue;
    }
    const std::string path = argv[i];
    std::printf("%s\n", play(path.substr(path.find_last_of('/') + 1), bytes, 300).c_str());
  }
  MikMod_Exit();
  return status;
}
