// The window host's sound outputs, in the order of the automatic choice.
#include <mikmod.h>

#include "host/host.h"

namespace host {

void register_sound_outputs() { MikMod_RegisterDriver(&drv_nos); }

}  // namespace host
