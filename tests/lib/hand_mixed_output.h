// A music output on the library's software mixer with no device behind it,
// for the tests and probes that mix by calling VC_WriteBytes themselves, in
// pieces of their own choosing: 16-bit stereo at 44100 Hz, as the show's
// outputs mix; its update mixes nothing. Register it with
// MikMod_RegisterDriver(&test_output::hand_mixed) before MikMod_Init.
#pragma once

#include <mikmod.h>

#include "host/software_mixer.h"

namespace test_output {

inline BOOL is_present() { return 1; }
inline int init() { return host::sound::init_16bit_stereo(44100); }
inline void exit_output() { VC_Exit(); }
inline int reset_output() {
  VC_Exit();
  return init();
}
inline void update() {}

inline MDRIVER hand_mixed = host::sound::software_output("Hand mixed", "handmixed", is_present, init, exit_output,
                                                         reset_output, VC_PlayStart, VC_PlayStop, update);

}  // namespace test_output
