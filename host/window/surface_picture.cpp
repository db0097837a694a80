// SDL's window surface as a way of drawing (picture.h): the host's own scaler
// (changed_parts.h) into the surface SDL gives the window, for wherever the
// other ways cannot draw: an X server without shared memory or with a visual
// that is not 32-bit, Wayland. SDL's update of the surface ends with a round
// trip to the X server (on Wayland, a GL swap), so the host runs this on a
// presenter.
//
// The scaler blends the four bytes of a pixel alike: right for 32-bit
// formats whose channels are whole bytes, wrong for others (10-bit
// channels, 16 or 24 bits a pixel), which get a 32-bit stand-in of the
// window's size that SDL converts into the surface, part by part.
#include <vector>

#include "host/window/changed_parts.h"
#include "host/window/picture.h"

namespace window_host {
namespace {

std::uint32_t pack_pixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void* format) {
  return SDL_MapRGB(static_cast<const SDL_PixelFormat*>(format), red, green, blue);
}

bool byte_channels(const SDL_PixelFormat* format) {
  const auto whole_byte = [](std::uint32_t mask) {
    return mask == 0xffu || mask == 0xff00u || mask == 0xff0000u || mask == 0xff000000u;
  };
  return format->BytesPerPixel == 4 && whole_byte(format->Rmask) && whole_byte(format->Gmask) &&
         whole_byte(format->Bmask);
}

class surface_picture final : public picture {
 public:
  ~surface_picture() override { close(); }

  std::string name() const override { return "the host's scaler into SDL's window surface"; }

  // A window that cannot be drawn into never appears (on Wayland a window is
  // shown only once it has a picture): say so rather than run on unseen.
  bool open(SDL_Window* window, std::string& note) override {
    window_ = window;
    if (SDL_GetWindowSurface(window) != nullptr) return true;
    const char* why = SDL_GetError();
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    note = std::string("SDL's ") + SDL_GetCurrentVideoDriver() + " driver gives it no surface" +
           (why[0] != '\0' ? ": " : "") + why +
           (hint != nullptr && !SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE)
                ? " (SDL_FRAMEBUFFER_ACCELERATION is off, and this driver has no other surface)"
                : "");
    return false;
  }

  // Only what changed since the last present, or the whole picture;
  // everything, black bars included, when the surface is new or everything
  // is asked for.
  bool present(const std::uint8_t* frame, const std::uint8_t* dac, bool everything, std::uint64_t) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return true;  // minimised or being resized: the next present draws
    if (surface != surface_ || surface->w != width_ || surface->h != height_ || surface->format->format != format_) {
      take_surface(surface);
      everything = true;
    }
    if (staging_ == nullptr && !byte_channels(surface->format)) return true;  // no memory for the stand-in
    SDL_Surface* target = staging_ != nullptr ? staging_ : surface;
    const rect area = parts_.picture();
    const std::vector<rect>* sent = &parts_.parts();
    if (frame == nullptr || area.w <= 0 || area.h <= 0) {
      parts_.forget();
      SDL_Rect black{area.x, area.y, area.w, area.h};
      SDL_FillRect(target, &black, SDL_MapRGB(target->format, 0, 0, 0));
      black_.assign(1, area);
      sent = &black_;
    } else {
      std::uint32_t lut[256];
      build_lut(dac, pack_pixel, target->format, lut);
      if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return true;
      parts_.draw(frame, lut, everything, changed_parts::layout::in_window, static_cast<std::uint8_t*>(target->pixels),
                  target->pitch);
      if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    }
    if (everything) {
      if (staging_ != nullptr) SDL_BlitSurface(staging_, nullptr, surface, nullptr);
      SDL_UpdateWindowSurface(window_);
    } else {
      send(surface, *sent);
    }
    return true;
  }

  void close() override {
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    surface_ = nullptr;
    window_ = nullptr;
  }

 private:
  // A new surface (the first, or after a resize): the tables for its size,
  // the stand-in if its format needs one, and both black.
  void take_surface(SDL_Surface* surface) {
    surface_ = surface;
    width_ = surface->w;
    height_ = surface->h;
    format_ = surface->format->format;
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (!byte_channels(surface->format))
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    parts_.resize(surface->w, surface->h);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (staging_ != nullptr) SDL_FillRect(staging_, nullptr, SDL_MapRGB(staging_->format, 0, 0, 0));
  }

  // Rectangles of the stand-in (if any) into the window surface, and to the display.
  void send(SDL_Surface* surface, const std::vector<rect>& rects) {
    areas_.clear();
    for (const rect& r : rects) {
      if (r.w <= 0 || r.h <= 0) continue;
      SDL_Rect area{r.x, r.y, r.w, r.h};
      if (staging_ != nullptr) SDL_BlitSurface(staging_, &area, surface, &area);
      areas_.push_back(area);
    }
    if (!areas_.empty()) SDL_UpdateWindowSurfaceRects(window_, areas_.data(), static_cast<int>(areas_.size()));
  }

  SDL_Window* window_ = nullptr;
  // The surface the tables were made for; a resize replaces it.
  SDL_Surface* surface_ = nullptr;
  int width_ = -1;
  int height_ = -1;
  std::uint32_t format_ = 0;
  SDL_Surface* staging_ = nullptr;  // the 32-bit stand-in, where the surface is not such
  changed_parts parts_;
  std::vector<rect> black_;  // the picture, when it is drawn black
  std::vector<SDL_Rect> areas_;
};

}  // namespace

std::unique_ptr<picture> make_surface_picture() { return std::make_unique<surface_picture>(); }

}  // namespace window_host
