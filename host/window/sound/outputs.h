// The window host's own sound outputs, in the order of the automatic choice;
// the library's silent output follows them.
#pragma once

#include <mikmod.h>

extern MDRIVER trilldax_drv_pulse;
extern MDRIVER trilldax_drv_alsa;
