// The GPU's way of drawing (picture.h): where SDL's renderer is
// hardware-accelerated, the GPU scales the picture instead of the host's own
// scaler.
//
// open() takes the renderer SDL gives the window (made with
// SDL_WINDOW_OPENGL, except on Windows, where SDL's first choice is
// Direct3D) and refuses one that is a software rasteriser (llvmpipe,
// softpipe, swrast, SwiftShader, SDL's own "software"; Direct3D on a software
// adapter: direct3d_adapter.h), unless told to take any renderer (asked
// for, in tests and comparisons, or where the host's scaler cannot draw):
// the host's scaler is far cheaper than rasterising on the processor.
//
// A present: the frame through the DAC into a 320 x 200 texture (updated
// whole: the frame is small next to what the GPU moves), drawn with
// nearest-neighbour sampling into a step texture of n x 320 by m x 200, n and
// m the largest whole factors that fit the picture; the step texture drawn
// with bilinear sampling into the picture's rectangle, in the 4:3 shape,
// letterboxed. The step is enlarged less than twice on each axis, so only
// the window pixels at a boundary between two source pixels are blends, and
// no row is thicker than another. No vsync: the host keeps its own 70.086 Hz.
// A swap may wait for the display server: the host runs this on a presenter.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "display/vga.h"
#include "host/window/picture.h"
#include "host/window/scale.h"
#ifdef _WIN32
#include "host/window/direct3d_adapter.h"
#endif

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

class gpu_picture final : public picture {
 public:
  explicit gpu_picture(std::string any_renderer_because) : any_renderer_because_(std::move(any_renderer_because)) {}
  ~gpu_picture() override { close(); }

  std::string name() const override { return "the GPU"; }

  bool open(SDL_Window* window, std::string& note) override {
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ == nullptr) {
      note = std::string("no accelerated renderer: ") + SDL_GetError();
      return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    // What draws: the GL renderer's name, or Direct3D's adapter.
    bool software = (info.flags & SDL_RENDERER_ACCELERATED) == 0;
    std::string device = gl_renderer_name(info);
#ifdef _WIN32
    if (device.empty()) device = describe_direct3d_adapter(renderer_, software);
#endif
    const std::string renderer = device.empty() ? info.name : std::string(info.name) + " on " + device;
    software = software || names_software_rasteriser(info.name) || names_software_rasteriser(device);
    if (software && any_renderer_because_.empty()) {
      note = "the renderer " + renderer + " is a software rasteriser";
      return false;
    }
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, display::screen_width,
                               display::screen_height);
    if (frame_ == nullptr) {
      note = "the renderer " + renderer + " gives no texture: " + SDL_GetError();
      return false;
    }
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    note = renderer + (any_renderer_because_.empty() ? "" : ", " + any_renderer_because_);
    return true;
  }

  bool present(const std::uint8_t* frame, const std::uint8_t* dac, bool, std::uint64_t) override {
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return true;
    const rect area = fit_picture(out_w, out_h);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (frame != nullptr && area.w > 0 && area.h > 0 && draw_frame(frame, dac, area)) {
      const SDL_Rect target{area.x, area.y, area.w, area.h};
      SDL_RenderCopy(renderer_, step_, nullptr, &target);
    }
    SDL_RenderPresent(renderer_);
    return true;
  }

  void close() override {
    if (step_ != nullptr) SDL_DestroyTexture(step_);
    if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    step_ = frame_ = nullptr;
    renderer_ = nullptr;
  }

 private:
  // The frame into its texture and, enlarged by whole factors, into the step
  // texture (made anew for another picture size); false when either cannot
  // be had.
  bool draw_frame(const std::uint8_t* frame, const std::uint8_t* dac, const rect& area) {
    const int want_w = display::screen_width * std::max(1, area.w / display::screen_width);
    const int want_h = display::screen_height * std::max(1, area.h / display::screen_height);
    if (step_ == nullptr || step_w_ != want_w || step_h_ != want_h) {
      if (step_ != nullptr) SDL_DestroyTexture(step_);
      step_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_TARGET, want_w, want_h);
      if (step_ == nullptr) return false;
      SDL_SetTextureScaleMode(step_, SDL_ScaleModeLinear);
      step_w_ = want_w;
      step_h_ = want_h;
    }
    std::uint32_t lut[256];
    build_lut(dac, pack_xrgb, nullptr, lut);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_, nullptr, &pixels, &pitch) != 0) return false;
    for (int y = 0; y < display::screen_height; y++) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* source = frame + y * display::screen_width;
      for (int x = 0; x < display::screen_width; x++) row[x] = lut[source[x]];
    }
    SDL_UnlockTexture(frame_);
    SDL_SetRenderTarget(renderer_, step_);
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    return true;
  }

  std::string any_renderer_because_;  // empty: an accelerated renderer only
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // 320 x 200, streaming, XRGB8888
  SDL_Texture* step_ = nullptr;   // the nearest-neighbour step, a render target
  int step_w_ = 0;
  int step_h_ = 0;
};

}  // namespace

std::unique_ptr<picture> make_gpu_picture(const std::string& any_renderer_because) {
  return std::make_unique<gpu_picture>(any_renderer_because);
}

}  // namespace window_host
