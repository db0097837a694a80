// The silent output (outputs.h): a copy of the library's (drv_nos) whose
// PlayStart starts the real-time count and whose Update mixes what real time
// owes into a scratch buffer that is then dropped. Everything else, from the
// name to Init and Exit, is the library's own. Its presence test, the last of
// the choice, says in one line why the show is silent where an output was
// there but could not play.
//
// Also here, as the silent output is their end: the state of the choice, and
// the real-time mixer that every output keeps time with.
#include <array>
#include <cstdio>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"
#include "portable/clock.h"
#include "portable/close_requests.h"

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

namespace {

// What every real_time_mixer mixes into and drops: one show thread, one
// mixer at a time.
std::array<SBYTE, buffer_bytes> dropped;

choice_state current_choice;

}  // namespace

void real_time_mixer::start() { pacing_ = real_time_pacing{static_cast<std::uint64_t>(portable::monotonic_ns()), 0}; }

void real_time_mixer::mix_due() {
  const unsigned frame = frame_bytes();
  const auto now = static_cast<std::uint64_t>(portable::monotonic_ns());
  const std::uint64_t due = frames_due(pacing_, now, md_mixfreq, dropped.size() / frame);
  if (due > 0) VC_WriteBytes(dropped.data(), static_cast<ULONG>(due * frame));
}

choice_state& choice() { return current_choice; }

void begin_choice() { current_choice = choice_state{portable::monotonic_ns() + choice_limit_ns, false, {}}; }

void note_unusable(const std::string& why) {
  std::string& list = current_choice.unusable;
  list += (list.empty() ? "" : "; ") + why;
}

std::string seconds_text(std::int64_t ns) {
  const std::int64_t tenths = (ns + 50'000'000) / 100'000'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

bool choice_over() {
  return portable::close_requested() || portable::monotonic_ns() >= current_choice.deadline_ns;
}

}  // namespace host::sound

namespace {

host::sound::real_time_mixer silence;

BOOL silent_is_present() {
  const std::string& unusable = host::sound::choice().unusable;
  if (!unusable.empty()) std::fprintf(stderr, "trilldax: no sound, the show goes on silently: %s\n", unusable.c_str());
  return 1;
}

int silent_play_start() {
  silence.start();
  return drv_nos.PlayStart();
}

void silent_update() { silence.mix_due(); }

MDRIVER paced_silent_output() {
  MDRIVER d = drv_nos;
  d.next = nullptr;
  d.IsPresent = silent_is_present;
  d.PlayStart = silent_play_start;
  d.Update = silent_update;
  return d;
}

}  // namespace

MDRIVER trilldax_drv_silent = paced_silent_output();
