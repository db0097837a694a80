// The graphics adapter behind SDL's Direct3D renderers (Windows only), for
// the GPU picture's test of a software rasteriser: SDL names its renderer
// "direct3d" or "direct3d11" whether a GPU draws or the processor does, so
// the adapter is asked.
//
//   describe_direct3d_adapter(renderer, software)
//       the adapter's description and PCI vendor ("NVIDIA GeForce ...,
//       vendor 0x10de"); software is set when it draws on the processor:
//       Microsoft's own adapters (vendor 0x1414: WARP, "Microsoft Basic
//       Render Driver"), a device of the reference or software type, or an
//       adapter that DXGI flags as software (the caller also judges the
//       description by its name). Empty, and software untouched, for a
//       renderer that is not Direct3D 9 or 11.
//
// Under Wine the adapter says nothing: Wine's Direct3D (wined3d) draws
// through the host's OpenGL and reports a GPU of its own choosing (over
// Mesa's llvmpipe, "NVIDIA GeForce GTX 470"). There the description also
// names the host's GL renderer, as Wine's opengl32 reports it in a context
// of a hidden window of its own ("..., through Wine on llvmpipe (LLVM ...)"),
// and the caller judges that name as it judges GL's on Linux.
#pragma once

#include <SDL.h>

#include <string>

namespace window_host {

std::string describe_direct3d_adapter(SDL_Renderer* renderer, bool& software);

}  // namespace window_host
