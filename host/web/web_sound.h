// The web host's sound output: MikMod's software mixer into the page's
// AudioWorklet (host/web/page/audio-worklet.js).
//
// There is no shared memory between the page and its audio thread (the page
// needs no special headers from its server), so the ring the worklet plays
// lives in the worklet, and the mixed sound reaches it by message. Each of
// the show's updates asks the page how many sample frames the ring can take
// (a fill of about 4096 sample frames, 93 ms, less what the worklet has
// reported as played; its reports, every 46 ms, keep at least half of that
// in the ring), mixes exactly that many as 16-bit stereo and hands
// them over: nothing blocks, and the show's one update per frame keeps the
// ring well fed. Where the page could not start audio (no Web Audio, no
// gesture allowed it) the output is absent and the library's silent output
// plays instead, as on a machine without a sound device.
//
// The output mixes at the page's audio rate (44100 Hz asked for; a browser
// that gives another rate gets the mix at that rate) in the show's 16-bit
// stereo, the same mixer and the same samples as the Linux build.
#pragma once

#include <mikmod.h>

namespace web_sound {

extern MDRIVER driver;

}  // namespace web_sound
