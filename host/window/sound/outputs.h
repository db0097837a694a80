// The window host's sound outputs, in the order of the automatic choice:
// PulseAudio (pulse.cpp, PipeWire desktops included), SDL's audio for every
// other device (sdl.cpp: ALSA, PipeWire's own protocol, ...), then the
// silent output (silent.cpp).
//
// The choice. The music library tests the outputs in that order and opens
// the first whose presence test succeeds. Here a presence test is the
// opening itself: it connects, opens the stream or the device, and keeps it
// for the output's Init, so that an output that is there but cannot play (a
// sound server without a sink, a device that will not open) fails its test
// and the library goes on to the next one, and at last to the silent output:
// the show always starts. The whole choice takes at most choice_limit_ns,
// whatever a server does (one that is stopped answers nothing): an output
// whose opening has not answered by then is given up. A close request (a
// signal) during the choice ends every wait at once.
//
// Where the choice ends at the silent output although an output was there
// (it did not answer, or would not open), the silent output says so in one
// line on stderr, naming each such output and why. Where no output was there
// at all (no sound server, no device) it says nothing: that is a machine
// without sound, and the show is silent as it would be on one.
//
// trilldax_drv_silent is the library's silent output as the show knows it:
// its name ("No Sound"), a presence test and an opening that always succeed,
// no sound. Only its update differs: the library's mixes a fixed 32768 bytes
// each time (about 186 ms of 44.1 kHz 16-bit stereo, 13 times real time at
// one update a frame); this one mixes as many sample frames as the monotonic
// clock has advanced since playback started (real_time_mixer below) and drops
// them. The music then moves on at its own pace, as it would on a device.
// The other outputs do the same while their server or device is lost.
#pragma once

#include <mikmod.h>

#include <cstdint>
#include <string>

extern MDRIVER trilldax_drv_pulse;
extern MDRIVER trilldax_drv_sdl;
extern MDRIVER trilldax_drv_silent;

namespace host::sound {

// The longest the whole choice of an output may take.
inline constexpr std::int64_t choice_limit_ns = 2'000'000'000;

// What the outputs' presence tests learn during one choice (silent.cpp).
struct choice_state {
  // On portable::monotonic_ns(); before any choice (an output registered
  // alone, by a test) only the outputs' own limits hold.
  std::int64_t deadline_ns = INT64_MAX;
  // A PulseAudio server answered, or stalled, but cannot play: SDL's own
  // PulseAudio driver would meet the same server (and SDL 2.26's crashes on
  // one without a sink), so SDL takes its other drivers only.
  bool pulse_server_unusable = false;
  std::string unusable;  // "; "-separated: each output that was there but cannot play, and why
};

// The choice now under way; begin_choice() starts a new one, with its
// deadline from now (register_sound_outputs calls it).
choice_state& choice();
void begin_choice();
// An output that was there but cannot play, for the silent output's line.
void note_unusable(const std::string& why);
// A time for such a note, in tenths of a second: "1.5 s".
std::string seconds_text(std::int64_t ns);
// Whether a presence test should stop waiting: the deadline has passed, or
// a close request came.
bool choice_over();

// Whether SDL's audio is free of calls that may never return (sdl.cpp): a
// call that waits for a stopped sound server, left to run on. While one
// runs, the host shuts down SDL's video only, never SDL's audio under it.
bool sdl_audio_settled();

// Sample frames owed to real time since playback started.
struct real_time_pacing {
  std::uint64_t start_ns = 0;  // on the clock, when playback started
  std::uint64_t owed = 0;      // sample frames accounted for since then
};

// The sample frames to mix at now_ns, at most cap: those of the time since
// start_ns at rate per second, less those already accounted for. Counted
// from start_ns each time, so no rounding error builds up over any length of
// show; frames beyond the cap (a stall of the show) are given up, as a
// device that ran dry would, and never caught up. A clock before start_ns
// owes nothing.
std::uint64_t frames_due(real_time_pacing& p, std::uint64_t now_ns, std::uint32_t rate, std::uint64_t cap);

// The music kept in time with real time where it has nowhere to play: the
// silent output always, the others while their server or device is lost.
// start() from now; mix_due() mixes what real time owes since (at most one
// output buffer's worth, host::sound::buffer_bytes) and drops it. One clock,
// portable::monotonic_ns(), for every output.
class real_time_mixer {
 public:
  void start();
  void mix_due();

 private:
  real_time_pacing pacing_;
};

}  // namespace host::sound
