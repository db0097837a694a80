#include "host/window/x11_picture.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>

// Xlib's request macros and the extension's request layout, for send_x11.
// Xlibint.h defines min and max as macros; nothing here wants them.
#include <X11/Xlibint.h>
#include <X11/extensions/shmproto.h>
#undef min
#undef max

namespace window_host {

namespace {

// A channel whose mask is one whole byte: its shift, else -1.
int byte_shift(unsigned long mask) {
  for (int shift = 0; shift <= 24; shift += 8)
    if (mask == 0xfful << shift) return shift;
  return -1;
}

// Set while an X request that may fail is checked (the server may refuse to
// attach the segment: a remote server, or one that may not read our memory).
bool request_failed = false;

int note_failure(Display*, XErrorEvent*) {
  request_failed = true;
  return 0;
}

// An image that will not be used after all: it, and the segment if one was
// attached to this process, go.
void abandon(x11_picture& p, XImage* image) {
  image->data = nullptr;  // the segment's, if any, not Xlib's to free
  XDestroyImage(image);
  if (p.segment.shmaddr != nullptr) shmdt(p.segment.shmaddr);
  p.segment = {};
}

void drop_image(x11_picture& p) {
  if (p.image == nullptr) return;
  XShmDetach(p.display, &p.segment);
  XSync(p.display, False);
  p.busy = false;
  abandon(p, p.image);
  p.image = nullptr;
}

}  // namespace

bool open_x11_picture(x11_picture& p, SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (XQueryExtension(display, "MIT-SHM", &opcode, &first_event, &first_error) != True ||
      XShmQueryExtension(display) != True)
    return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return false;
  const Visual* visual = attributes.visual;
  const int red = byte_shift(visual->red_mask);
  const int green = byte_shift(visual->green_mask);
  const int blue = byte_shift(visual->blue_mask);
  // A DirectColor visual (what SDL may choose for a GL window) gets a colour
  // map from SDL that passes each channel through unchanged, as TrueColor.
  if ((visual->c_class != TrueColor && visual->c_class != DirectColor) || red < 0 || green < 0 || blue < 0) return false;
  // The image must hold a pixel in 32 bits, as the scaler writes it.
  bool thirty_two = false;
  int count = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count); formats != nullptr) {
    for (int i = 0; i < count; i++)
      if (formats[i].depth == attributes.depth) thirty_two = formats[i].bits_per_pixel == 32;
    XFree(formats);
  }
  if (!thirty_two) return false;
  p.display = display;
  p.window = info.info.x11.window;
  p.visual = attributes.visual;
  p.depth = attributes.depth;
  p.red_shift = red;
  p.green_shift = green;
  p.blue_shift = blue;
  p.opcode = opcode;
  p.completion_type = first_event + ShmCompletion;
  p.gc = XCreateGC(display, p.window, 0, nullptr);
  XSetForeground(display, p.gc, 0);  // black, in such a visual
  return true;
}

bool size_x11_image(x11_picture& p, std::int32_t width, std::int32_t height) {
  drop_image(p);
  if (width <= 0 || height <= 0) return false;
  XImage* image = XShmCreateImage(p.display, p.visual, static_cast<unsigned>(p.depth), ZPixmap, nullptr, &p.segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) return false;
  if (image->bits_per_pixel != 32) {
    abandon(p, image);
    return false;
  }
  const auto bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
  p.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (p.segment.shmid < 0) {
    abandon(p, image);
    return false;
  }
  void* memory = shmat(p.segment.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(p.segment.shmid, IPC_RMID, nullptr);
    abandon(p, image);
    return false;
  }
  p.segment.shmaddr = static_cast<char*>(memory);
  p.segment.readOnly = False;
  image->data = p.segment.shmaddr;
  XSync(p.display, False);
  request_failed = false;
  XErrorHandler before = XSetErrorHandler(note_failure);
  const bool attached = XShmAttach(p.display, &p.segment) == True;
  XSync(p.display, False);
  XSetErrorHandler(before);
  // Marked for removal at once: it goes when both sides have let go of it,
  // however the program ends.
  shmctl(p.segment.shmid, IPC_RMID, nullptr);
  if (!attached || request_failed) {
    abandon(p, image);
    return false;
  }
  p.image = image;
  return true;
}

std::uint32_t x11_pack(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void* picture) {
  const auto& p = *static_cast<const x11_picture*>(picture);
  return (std::uint32_t{red} << p.red_shift) | (std::uint32_t{green} << p.green_shift) |
         (std::uint32_t{blue} << p.blue_shift);
}

void fill_x11(x11_picture& p, const std::vector<rect>& rects) {
  p.bars.clear();
  for (const rect& r : rects)
    if (r.w > 0 && r.h > 0)
      p.bars.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.w),
                        static_cast<unsigned short>(r.h)});
  if (!p.bars.empty()) XFillRectangles(p.display, p.window, p.gc, p.bars.data(), static_cast<int>(p.bars.size()));
}

void send_x11(x11_picture& p, const std::vector<rect>& parts, const std::vector<point>& at) {
  // The requests XShmPutImage would make, one for each part (hundreds a
  // present), made here under one hold of the display's lock, as Xlib's own
  // extension libraries make each of theirs: XShmPutImage takes the lock and
  // looks the extension up again for every request, which cost a third of
  // the sending. Each copies part i from at[i] in the image to its place in
  // the window; the last one asks for the completion event.
  Display* dpy = p.display;  // the name Xlib's request macros use
  if (!parts.empty()) {
    LockDisplay(dpy);
    FlushGC(dpy, p.gc);
    for (std::size_t i = 0; i < parts.size(); i++) {
      const rect& r = parts[i];
      xShmPutImageReq* req = nullptr;
      GetReq(ShmPutImage, req);
      req->reqType = static_cast<CARD8>(p.opcode);
      req->shmReqType = X_ShmPutImage;
      req->drawable = static_cast<CARD32>(p.window);
      req->gc = static_cast<CARD32>(XGContextFromGC(p.gc));
      req->totalWidth = static_cast<CARD16>(p.image->width);
      req->totalHeight = static_cast<CARD16>(p.image->height);
      req->srcX = static_cast<CARD16>(at[i].x);
      req->srcY = static_cast<CARD16>(at[i].y);
      req->srcWidth = static_cast<CARD16>(r.w);
      req->srcHeight = static_cast<CARD16>(r.h);
      req->dstX = static_cast<INT16>(r.x);
      req->dstY = static_cast<INT16>(r.y);
      req->depth = static_cast<CARD8>(p.image->depth);
      req->format = static_cast<CARD8>(p.image->format);
      req->sendEvent = i + 1 == parts.size() ? xTrue : xFalse;
      req->shmseg = static_cast<CARD32>(p.segment.shmseg);
      req->offset = 0;  // the image starts the segment
    }
    p.last_request = dpy->request;
    UnlockDisplay(dpy);
    SyncHandle();
    p.busy = true;
  }
  XFlush(dpy);
}

bool x11_taken(x11_picture& p, const XEvent& event) {
  if (event.type != p.completion_type) return false;
  if (event.xany.serial != p.last_request) return false;  // an earlier send's, already waited for
  p.busy = false;
  return true;
}

void wait_x11(x11_picture& p) {
  if (!p.busy) return;
  // Every request sent before is done when the server answers this one.
  XSync(p.display, False);
  p.busy = false;
}

void close_x11_picture(x11_picture& p) {
  if (p.display == nullptr) return;
  drop_image(p);
  if (p.gc != nullptr) XFreeGC(p.display, p.gc);
  p = {};
}

}  // namespace window_host
