// SDL's window surface as a way of drawing (picture.h): the host's own scaler
// (changed_parts.h) into the surface SDL gives the window, for wherever the
// other ways cannot draw: an X server without shared memory or with a visual
// that is not 32-bit, Wayland. SDL's update of the surface ends with a round
// trip to the X server (on Wayland, a GL swap), so the host runs this on a
// presenter. The present is the host's software picture's
// (software_picture.h); this file gives where it draws and how it sends.
//
// The scaler blends the four bytes of a pixel alike: right for 32-bit
// formats whose channels are whole bytes, wrong for others (10-bit
// channels, 16 or 24 bits a pixel), which get a 32-bit stand-in of the
// window's size that SDL converts into the surface, part by part.
#include <vector>

#include "host/window/picture.h"
#include "host/window/software_picture.h"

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

class surface_picture final : public software_picture {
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

  void close() override {
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    surface_ = nullptr;
    window_ = nullptr;
  }

 private:
  // Where a present draws: the window's surface, or its stand-in (neither
  // needs SDL_LockSurface, which only RLE surfaces do). None while
  // the window is minimised or being resized (the next present draws); a new
  // surface (the first, or after a resize) gets a stand-in if its format
  // needs one, and is fresh.
  turn take_canvas(canvas& c) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return turn::not_now;
    c.fresh = surface != surface_ || surface->w != width_ || surface->h != height_ ||
              surface->format->format != format_;
    if (c.fresh) take_surface(surface);
    if (staging_ == nullptr && !byte_channels(surface->format)) return turn::not_now;  // no memory for the stand-in
    SDL_Surface* target = staging_ != nullptr ? staging_ : surface;
    c.width = surface->w;
    c.height = surface->h;
    c.image = {static_cast<std::uint8_t*>(target->pixels), target->pitch};
    c.layout = changed_parts::layout::in_window;
    c.pack = pack_pixel;
    c.format = target->format;
    return turn::draw;
  }

  // How it sends: black filled in, the stand-in's rectangles converted into
  // the surface, and SDL's update of those rectangles, or of the whole window.
  void send(const sending& s) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    SDL_Surface* target = staging_ != nullptr ? staging_ : surface;
    areas_.clear();
    for (const rect& r : s.black) {
      areas_.push_back({r.x, r.y, r.w, r.h});
      SDL_FillRect(target, &areas_.back(), SDL_MapRGB(target->format, 0, 0, 0));
    }
    if (s.everything) {
      if (staging_ != nullptr) SDL_BlitSurface(staging_, nullptr, surface, nullptr);
      SDL_UpdateWindowSurface(window_);
      return;
    }
    for (const rect& r : s.parts) areas_.push_back({r.x, r.y, r.w, r.h});
    if (staging_ != nullptr)
      for (SDL_Rect& area : areas_) SDL_BlitSurface(staging_, &area, surface, &area);
    if (!areas_.empty()) SDL_UpdateWindowSurfaceRects(window_, areas_.data(), static_cast<int>(areas_.size()));
  }

  // A new surface (the first, or after a resize): the stand-in, if its format
  // needs one.
  void take_surface(SDL_Surface* surface) {
    surface_ = surface;
    width_ = surface->w;
    height_ = surface->h;
    format_ = surface->format->format;
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (!byte_channels(surface->format))
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
  }

  SDL_Window* window_ = nullptr;
  // The surface the stand-in was made for; a resize replaces it.
  SDL_Surface* surface_ = nullptr;
  int width_ = -1;
  int height_ = -1;
  std::uint32_t format_ = 0;
  SDL_Surface* staging_ = nullptr;  // the 32-bit stand-in, where the surface is not such
  std::vector<SDL_Rect> areas_;     // scratch for send()
};

}  // namespace

std::unique_ptr<picture> make_surface_picture() { return std::make_unique<surface_picture>(); }

}  // namespace window_host
