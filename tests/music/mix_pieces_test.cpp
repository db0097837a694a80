// The music library's mix of zozoro.mod does not depend on the pieces an
// output asks for it in: one sample frame at a time, a refresh's share as the
// capture and the window ask, or blocks of a few thousand as a sound
// server's buffer or the page's audio ring take them, over one pass of the
// song. (A voice that one piece left exactly on the last position of its
// loop, or of its sample, skipped that position in the next piece:
// third_party/libmikmod/0001-virtch-mix-a-voice-s-last-position-in-every-piece.patch.)
#include <gtest/gtest.h>
#include <mikmod.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "host/headless/capture_sound.h"
#include "tests/lib/hand_mixed_output.h"

namespace {

// The first pass of the song, mixed in pieces of the lengths next_piece()
// gives (1 and up), as 16-bit stereo sample frames.
std::vector<std::int16_t> mix_in_pieces(std::size_t frames, const std::function<std::size_t()>& next_piece) {
  MODULE* module = Player_Load("zozoro.mod", 64, 0);
  EXPECT_NE(module, nullptr) << MikMod_strerror(MikMod_errno);
  if (module == nullptr) return {};
  MikMod_SetNumVoices(module->numchn, -1);
  Player_Start(module);
  std::vector<std::int16_t> out(frames * 2);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(next_piece(), frames - done);
    VC_WriteBytes(reinterpret_cast<SBYTE*>(out.data() + done * 2), static_cast<ULONG>(n * 4));
    done += n;
  }
  Player_Stop();
  Player_Free(module);
  return out;
}

TEST(MixPieces, TheMixIsTheSameWhateverPiecesItIsAskedFor) {
  md_mixfreq = 44100;
  md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC;
  md_device = 0;
  MikMod_RegisterDriver(&test_output::hand_mixed);
  MikMod_RegisterLoader(&load_mod);
  ASSERT_EQ(MikMod_Init(""), 0) << MikMod_strerror(MikMod_errno);

  // One pass: 148 s.
  const std::size_t frames = 148 * 44100;
  const auto one_by_one = mix_in_pieces(frames, [] { return std::size_t{1}; });
  std::uint64_t refresh = 0;
  const auto per_refresh = mix_in_pieces(frames, [&refresh] {
    refresh += 1;
    return static_cast<std::size_t>(capture_sound::sound_frames_for(refresh) -
                                    capture_sound::sound_frames_for(refresh - 1));
  });
  const auto in_blocks = mix_in_pieces(frames, [] { return std::size_t{2048}; });
  std::uint32_t lcg = 1;
  const auto at_random = mix_in_pieces(frames, [&lcg] {
    lcg = lcg * 1664525u + 1013904223u;
    return std::size_t{1} + (lcg >> 19);  // 1 to 8192
  });
  const struct {
    const char* pieces;
    const std::vector<std::int16_t>& mix;
  } others[] = {{"a refresh's share", per_refresh}, {"2048 frames", in_blocks}, {"1 to 8192 at random", at_random}};
  for (const auto& o : others) {
    ASSERT_EQ(o.mix.size(), one_by_one.size());
    std::size_t first = 0;
    while (first < one_by_one.size() && o.mix[first] == one_by_one[first]) ++first;
    EXPECT_EQ(first, one_by_one.size()) << "mixed in pieces of " << o.pieces << ", sample frame " << first / 2 << " ("
                                        << static_cast<double>(first / 2) / 44100 << " s) differs from the mix "
                                        << "made one sample frame at a time";
  }
  MikMod_Exit();
}

}  // namespace
