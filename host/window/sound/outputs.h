// The window host's sound outputs, in the order of the automatic choice:
// PulseAudio (pulse.cpp, PipeWire desktops included), SDL's audio for every
// other device (sdl.cpp: ALSA, PipeWire's own protocol, ...), then the
// silent output.
//
// trilldax_drv_silent is the library's silent output as the show knows it:
// its name ("No Sound"), a presence test and an opening that always succeed,
// no sound, chosen when nothing else is there. Only its update differs: the
// library's mixes a fixed 32768 bytes each time (about 186 ms of 44.1 kHz
// 16-bit stereo, 13 times real time at one update a frame); this one mixes
// as many sample frames as CLOCK_MONOTONIC has advanced since playback
// started, at most one buffer's worth (host::sound::buffer_bytes) an update,
// and drops them. The music then moves on at its own pace, as it would on a
// device, for the cost of real time only.
#pragma once

#include <mikmod.h>

#include <cstdint>

extern MDRIVER trilldax_drv_pulse;
extern MDRIVER trilldax_drv_sdl;
extern MDRIVER trilldax_drv_silent;

namespace host::sound {

// Sample frames owed to real time since playback started (the silent
// output's pacing, and the other outputs' while their device is lost).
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

}  // namespace host::sound
