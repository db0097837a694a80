// The window host's GPU path: where SDL's renderer is hardware-accelerated,
// the GPU scales the picture instead of the host's own scaler (scale.h).
//
//   choose_gpu(window, g, why_not)
//                           decides, for a window made with SDL_WINDOW_OPENGL:
//                           true when g now holds an accelerated renderer
//                           for it; false for the host's own path (no
//                           renderer, or one that is a software rasteriser:
//                           llvmpipe, softpipe, swrast, SwiftShader, SDL's
//                           own "software"), and why_not says which
//   draw_gpu(g, frame, lut) the frame through lut, in the 4:3 shape,
//                           letterboxed, crisp: a nearest-neighbour step to
//                           the largest whole multiple of 320 x 200 inside
//                           the picture, then a smooth (bilinear) step to the
//                           picture's size, so no row is thicker than another
//   drop_gpu(g)             frees it all (before the window goes)
//
// Environment: TRILLDAX_PICTURE=host forces the host's own path, gpu the
// renderer SDL gives, a software one included (for tests and comparisons),
// auto chooses as when unset; with gpu or auto the host says on stderr, in
// one line, which path it took and why (say_picture_choice).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace window_host {

struct gpu_state {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;  // 320 x 200, streaming, XRGB8888
  SDL_Texture* step = nullptr;   // the nearest-neighbour step, a render target
  int step_w = 0;
  int step_h = 0;
  std::string name;  // the renderer, and the GL renderer's own name where there is one
};

bool choose_gpu(SDL_Window* window, gpu_state& g, std::string& why_not);
void draw_gpu(gpu_state& g, const std::uint8_t* frame, const std::uint32_t lut[256]);
void drop_gpu(gpu_state& g);

// The one stderr line on the choice, when TRILLDAX_PICTURE is gpu or auto:
// "trilldax: picture by WHAT (WHY)".
void say_picture_choice(const std::string& what, const std::string& why);

}  // namespace window_host
