// The choice of a way of drawing (picture.h).
#include "host/window/picture.h"

#include <cstdio>

namespace window_host {

namespace {

// SDL's window surface on its presenter, open for window; null, with why
// not in note, where it cannot draw there.
std::unique_ptr<picture> try_surface_picture(SDL_Window* window, std::mutex& video_lock, std::string& note) {
  std::unique_ptr<picture> surface = make_presenter(make_surface_picture(), video_lock);
  if (surface->open(window, note)) return surface;
  surface->close();
  return nullptr;
}

}  // namespace

std::unique_ptr<picture> open_surface_picture(SDL_Window* window, std::mutex& video_lock) {
  std::string note;
  std::unique_ptr<picture> surface = try_surface_picture(window, video_lock, note);
  if (surface == nullptr) std::fprintf(stderr, "trilldax: cannot draw into the window: %s\n", note.c_str());
  return surface;
}

picture_window open_picture(SDL_Window* (*make_window)(Uint32 flags), std::mutex& video_lock) {
  const char* asked = SDL_getenv("TRILLDAX_PICTURE");
  const bool host = asked != nullptr && SDL_strcasecmp(asked, "host") == 0;
  const bool forced_gpu = asked != nullptr && SDL_strcasecmp(asked, "gpu") == 0;
  // The line on the choice: asked for with gpu or auto (or anything but host).
  const bool say = asked != nullptr && !host;

  // Made for GL from the start, so that a GL renderer need not make it anew
  // (SDL would, on X11), unless the host's own scaler is asked for. Where GL
  // cannot be had (no libGL on the system), the host's scaler needs none: a
  // plain window then. On Windows SDL's renderer is Direct3D, which wants a
  // plain window.
#ifdef _WIN32
  constexpr bool gpu_wants_gl = false;
#else
  constexpr bool gpu_wants_gl = true;
#endif
  picture_window made;
  bool gl = gpu_wants_gl && !host;
  made.window = make_window(gl ? SDL_WINDOW_OPENGL : 0);
  if (made.window == nullptr && gl) {
    gl = false;
    made.window = make_window(0);
  }
  if (made.window == nullptr) {
    std::fprintf(stderr, "trilldax: cannot open the window: %s\n", SDL_GetError());
    return {};
  }

  const auto take = [&](std::unique_ptr<picture> candidate, std::string& note) {
    if (candidate->open(made.window, note)) {
      made.chosen = std::move(candidate);
      return true;
    }
    candidate->close();
    return false;
  };
  const bool gpu = gpu_wants_gl ? gl : !host;
  std::string why = gpu ? "" : "no GL";  // why the GPU does not draw, once it is known
  const auto chosen = [&] {
    if (say) std::fprintf(stderr, "trilldax: picture by %s (%s)\n", made.chosen->name().c_str(), why.c_str());
    return std::move(made);
  };
  if (gpu && take(make_presenter(make_gpu_picture(forced_gpu ? "asked for" : ""), video_lock), why)) return chosen();
  std::string note;
#if TRILLDAX_X11
  if (take(make_x11_picture(), note)) return chosen();
#endif
  made.chosen = try_surface_picture(made.window, video_lock, note);
  if (made.chosen != nullptr) return chosen();
  // A display that neither of the host's own ways can draw on (a 30-bit
  // visual: its channels are not whole bytes, and SDL gives such a window no
  // surface) is drawn by SDL's renderer, a software rasteriser too; not
  // where the environment says how SDL's surface is to be made
  // (SDL_FRAMEBUFFER_ACCELERATION), which the renderer would go around.
  const std::string software_note = note;
  if (gpu && !forced_gpu && SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION") == nullptr &&
      take(make_presenter(make_gpu_picture("the host's scaler cannot draw here: " + software_note), video_lock),
           why))
    return chosen();
  std::fprintf(stderr, "trilldax: cannot draw into the window: %s\n", software_note.c_str());
  SDL_DestroyWindow(made.window);
  return {};
}

}  // namespace window_host
