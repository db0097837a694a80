// The window host's sound outputs, in the order of the automatic choice:
// PulseAudio (PipeWire desktops speak its protocol; not on Windows), then
// SDL's audio for any other device (ALSA above all; on Windows, Windows'
// own sound), then the silent output (the library's, paced by real time:
// outputs.h). Each is registered by name; the library's register-all call
// would also bring its disk writers (one writes music.wav into the current
// folder) and an output that streams raw sound into stdout.
//
// The music start-up registers them right before it opens the output: the
// choice's time limit counts from here.
#include <mikmod.h>

#include "display/platform.h"
#include "host/window/sound/outputs.h"

namespace platform {

void register_sound_outputs() {
#ifndef _WIN32
  MikMod_RegisterDriver(&trilldax_drv_pulse);
#endif
  MikMod_RegisterDriver(&trilldax_drv_sdl);
  MikMod_RegisterDriver(&trilldax_drv_silent);
  host::sound::begin_choice();
}

}  // namespace platform
