// The headless host: no window, a virtual clock, a scripted keystroke and a
// sink for every presented frame. The capture tool and the tests run the show
// on it, so what they see is the same on every machine and at any speed.
//
// Virtual clock: ticks of 1/125875 s (display::ticks_per_second), starting at
// 0, the start of a refresh. wait_retrace() returns at once while the clock is
// inside the 8-tick retrace window at the start of a refresh and otherwise moves
// the clock to the start of the next refresh. A present moves the clock on by
// the retrace window's length: copying and drawing a frame take longer than the
// sync pulse, so the next wait goes on to the next refresh, while two waits with
// no present between them return together.
#pragma once

#include <mikmod.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace headless {

// frame: the 64000 palette indices as presented; dac: 256 x (r, g, b), 0..63.
using frame_sink = std::function<void(const std::uint8_t* frame, const std::uint8_t* dac)>;

// Back to the host's first state: clock 0, no presents, no key, no sink, no
// sound outputs of its own to offer (register_sound_outputs() then offers the
// silent output alone), the event log off and empty. The music library's
// list of outputs is not the host's to reset: MikMod keeps every output
// registered earlier in the process, ahead of those registered later, and has
// no call to take one back. A test that offers outputs of its own therefore
// runs in a process of its own (ctest runs each test case so).
void reset();

void set_frame_sink(frame_sink sink);

// The keystroke is waiting from the moment n frames have been presented in all
// (n = 0: waiting from the start). Without a call no key ever comes.
void press_key_after_presents(std::uint64_t n);

std::uint64_t presents();
std::int64_t clock();
void advance_clock(std::int64_t ticks);

// The sound outputs that register_sound_outputs() offers, in order; the
// library's silent output is always appended last.
void set_sound_outputs(std::vector<MDRIVER*> drivers);

// A log of what the host saw, in order: "mode 13", "mode 03", "retrace",
// "present", "key?" (a keystroke test). Tests may add their own entries. Off
// after reset(), so a long capture does not grow it.
void enable_event_log(bool on);
void log_event(std::string event);
const std::vector<std::string>& events();

}  // namespace headless
