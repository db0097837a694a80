// The GPU path. Two render passes a present: the 320 x 200 frame texture
// (updated whole: 256 KB, nothing next to what the GPU moves) drawn with
// nearest-neighbour sampling into the step texture, n x 320 by m x 200 with
// n, m the largest whole factors that fit the picture; the step texture drawn
// with bilinear sampling into the picture's rectangle, enlarged less than
// twice on each axis, so only the window pixels at a boundary between two
// source pixels are blends. No vsync: the host keeps its own 70.086 Hz.
#include "host/window/gpu.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "display/vga.h"
#include "host/window/scale.h"

namespace window_host {
namespace {

constexpr unsigned gl_renderer = 0x1F01;  // GL_RENDERER

// The GL renderer's own name ("llvmpipe (LLVM 15.0.6, 256 bits)", "AMD
// Radeon ..."), where the renderer is GL and its context is current.
std::string gl_renderer_name(const SDL_RendererInfo& info) {
  if (std::strncmp(info.name, "opengl", 6) != 0 || SDL_GL_GetCurrentContext() == nullptr) return "";
  using get_string = const unsigned char* (*)(unsigned);
  const auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
  if (gl_get_string == nullptr) return "";
  const unsigned char* name = gl_get_string(gl_renderer);
  return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

bool names_software_rasteriser(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "swr"})
    if (name.find(rasteriser) != std::string::npos) return true;
  return false;
}

}  // namespace

void say_picture_choice(const std::string& what, const std::string& why) {
  const char* asked = SDL_getenv("TRILLDAX_PICTURE");
  if (asked != nullptr && SDL_strcasecmp(asked, "host") != 0)
    std::fprintf(stderr, "trilldax: picture by %s (%s)\n", what.c_str(), why.c_str());
}

bool choose_gpu(SDL_Window* window, gpu_state& g, std::string& why_not) {
  const char* asked = SDL_getenv("TRILLDAX_PICTURE");
  const bool forced = asked != nullptr && SDL_strcasecmp(asked, "gpu") == 0;
  if (asked != nullptr && SDL_strcasecmp(asked, "host") == 0) return false;
  g.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (g.renderer == nullptr) {
    why_not = std::string("no accelerated renderer: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(g.renderer, &info);
  const std::string gl = gl_renderer_name(info);
  g.name = gl.empty() ? info.name : std::string(info.name) + " on " + gl;
  const bool software = (info.flags & SDL_RENDERER_ACCELERATED) == 0 || names_software_rasteriser(info.name) ||
                        names_software_rasteriser(gl);
  if (software && !forced) {
    why_not = "the renderer " + g.name + " is a software rasteriser";
    drop_gpu(g);
    return false;
  }
  g.frame = SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                              display::screen_width, display::screen_height);
  if (g.frame == nullptr) {
    why_not = "the renderer " + g.name + " gives no texture: " + SDL_GetError();
    drop_gpu(g);
    return false;
  }
  SDL_SetTextureScaleMode(g.frame, SDL_ScaleModeNearest);
  say_picture_choice("the GPU", g.name + (forced ? ", asked for" : ""));
  return true;
}

void draw_gpu(gpu_state& g, const std::uint8_t* frame, const std::uint32_t lut[256]) {
  int out_w = 0, out_h = 0;
  if (SDL_GetRendererOutputSize(g.renderer, &out_w, &out_h) != 0) return;
  const rect picture = fit_picture(out_w, out_h);
  SDL_SetRenderTarget(g.renderer, nullptr);
  SDL_SetRenderDrawColor(g.renderer, 0, 0, 0, 255);
  SDL_RenderClear(g.renderer);
  if (frame != nullptr && picture.w > 0 && picture.h > 0) {
    const int want_w = display::screen_width * std::max(1, picture.w / display::screen_width);
    const int want_h = display::screen_height * std::max(1, picture.h / display::screen_height);
    if (g.step == nullptr || g.step_w != want_w || g.step_h != want_h) {
      if (g.step != nullptr) SDL_DestroyTexture(g.step);
      g.step = SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_TARGET, want_w, want_h);
      if (g.step == nullptr) return;
      SDL_SetTextureScaleMode(g.step, SDL_ScaleModeLinear);
      g.step_w = want_w;
      g.step_h = want_h;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g.frame, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < display::screen_height; y++) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* source = frame + y * display::screen_width;
      for (int x = 0; x < display::screen_width; x++) row[x] = lut[source[x]];
    }
    SDL_UnlockTexture(g.frame);
    SDL_SetRenderTarget(g.renderer, g.step);
    SDL_RenderCopy(g.renderer, g.frame, nullptr, nullptr);
    SDL_SetRenderTarget(g.renderer, nullptr);
    const SDL_Rect area{picture.x, picture.y, picture.w, picture.h};
    SDL_RenderCopy(g.renderer, g.step, nullptr, &area);
  }
  SDL_RenderPresent(g.renderer);
}

void drop_gpu(gpu_state& g) {
  if (g.step != nullptr) SDL_DestroyTexture(g.step);
  if (g.frame != nullptr) SDL_DestroyTexture(g.frame);
  if (g.renderer != nullptr) SDL_DestroyRenderer(g.renderer);
  g = gpu_state{};
}

}  // namespace window_host
