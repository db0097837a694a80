#include "host/headless/capture_sound.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/headless/headless.h"
#include "host/software_mixer.h"

namespace capture_sound {
namespace {

struct output_state {
  sound_sink sink;
  std::uint64_t written = 0;
};

output_state& capture_output() {
  static output_state s;
  return s;
}

// One mixing pass at most this many sample frames (16 KB of scratch).
constexpr std::size_t chunk_frames = 4096;
std::array<std::int16_t, chunk_frames * channels> chunk;

void hand_out(std::size_t count) {
  auto& s = capture_output();
  if (s.sink) s.sink(chunk.data(), count);
  s.written += count;
}

// Silence up to target sample frames in all.
void fill_silence(std::uint64_t target) {
  auto& s = capture_output();
  bool cleared = false;
  while (s.written < target) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(target - s.written, chunk_frames));
    if (!cleared) chunk.fill(0);
    cleared = true;
    hand_out(count);
  }
}

// Mixed sound up to target sample frames in all.
void mix_to(std::uint64_t target) {
  auto& s = capture_output();
  while (s.written < target) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(target - s.written, chunk_frames));
    VC_WriteBytes(reinterpret_cast<SBYTE*>(chunk.data()), static_cast<ULONG>(count * frame_bytes));
    hand_out(count);
  }
}

BOOL is_present() { return 1; }

// One format only: the writer of the capture relies on it.
int init() { return host::sound::init_16bit_stereo(rate); }

void exit_output() { VC_Exit(); }

int reset_output() {
  VC_Exit();
  return init();
}

int play_start() {
  // The time before playback (the title) was silent.
  fill_silence(sound_frames_for(headless::presents()));
  return VC_PlayStart();
}

void play_stop() { VC_PlayStop(); }

void update() { mix_to(sound_frames_for(headless::presents())); }

}  // namespace

void reset_capture_sound(sound_sink sink) { capture_output() = output_state{std::move(sink), 0}; }
std::uint64_t sound_frames_written() { return capture_output().written; }
void finish_capture_sound(std::uint64_t presents) { fill_silence(sound_frames_for(presents)); }

MDRIVER driver = host::sound::software_output("Trilldax capture", "capture", is_present, init, exit_output,
                                              reset_output, play_start, play_stop, update);

}  // namespace capture_sound
