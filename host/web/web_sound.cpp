#include "host/web/web_sound.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "host/software_mixer.h"

EM_JS(int, page_audio_rate, (), { return Module.page.audioRate(); });
EM_JS(int, page_audio_room, (), { return Module.page.audioRoom(); });
EM_JS(void, page_audio_write, (const std::int16_t* samples, int frames), {
  Module.page.audioWrite(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2));
});
EM_JS(void, page_audio_stop, (), { Module.page.audioStop(); });

namespace web_sound {
namespace {

constexpr int channels = 2;
// The most one update mixes: the whole ring's fill.
constexpr int block_frames = 8192;
std::array<std::int16_t, block_frames * channels> block;

BOOL is_present() { return page_audio_rate() > 0 ? 1 : 0; }

// The worklet plays 16-bit stereo at the context's rate and nothing else.
int init() { return host::sound::init_16bit_stereo(static_cast<unsigned>(page_audio_rate())); }

void exit_output() { VC_Exit(); }

int reset_output() {
  VC_Exit();
  return init();
}

int play_start() { return VC_PlayStart(); }

void play_stop() {
  VC_PlayStop();
  page_audio_stop();  // what the ring still holds would play on
}

void update() {
  const int frames = std::clamp(page_audio_room(), 0, block_frames);
  if (frames == 0) return;
  VC_WriteBytes(reinterpret_cast<SBYTE*>(block.data()), static_cast<ULONG>(frames * channels * 2));
  page_audio_write(block.data(), frames);
}

}  // namespace

MDRIVER driver = host::sound::software_output("Web Audio", "webaudio", is_present, init, exit_output, reset_output,
                                              play_start, play_stop, update);

}  // namespace web_sound
