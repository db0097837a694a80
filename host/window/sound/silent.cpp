// The silent output: a copy of the library's (drv_nos) whose PlayStart also
// starts the real-time count and whose Update mixes what real time owes into
// a scratch buffer that is then dropped. Everything else, from the name to
// Init and Exit, is the library's own.
#include <array>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"
#include "portable/clock.h"

namespace host::sound {

std::uint64_t frames_due(real_time_pacing& p, std::uint64_t now_ns, std::uint32_t rate, std::uint64_t cap) {
  if (now_ns < p.start_ns) return 0;
  // floor(elapsed * rate / 1e9) in two parts, without overflow for any
  // elapsed time below 2^64 / rate ns (about 13000 years at 44100 Hz).
  constexpr std::uint64_t ns_per_second = 1000000000;
  const std::uint64_t elapsed = now_ns - p.start_ns;
  const std::uint64_t total = elapsed / ns_per_second * rate + elapsed % ns_per_second * rate / ns_per_second;
  if (total <= p.owed) return 0;
  const std::uint64_t due = total - p.owed;
  p.owed = total;
  return due < cap ? due : cap;
}

}  // namespace host::sound

namespace {

host::sound::real_time_pacing pacing;
std::array<SBYTE, host::sound::buffer_bytes> scratch;

std::uint64_t now_ns() { return static_cast<std::uint64_t>(portable::monotonic_ns()); }

int silent_play_start() {
  pacing = host::sound::real_time_pacing{now_ns(), 0};
  return drv_nos.PlayStart();
}

void silent_update() {
  const unsigned frame = host::sound::frame_bytes();
  const std::uint64_t due = host::sound::frames_due(pacing, now_ns(), md_mixfreq, scratch.size() / frame);
  if (due > 0) VC_WriteBytes(scratch.data(), static_cast<ULONG>(due * frame));
}

MDRIVER paced_silent_output() {
  MDRIVER d = drv_nos;
  d.next = nullptr;
  d.PlayStart = silent_play_start;
  d.Update = silent_update;
  return d;
}

}  // namespace

MDRIVER trilldax_drv_silent = paced_silent_output();
