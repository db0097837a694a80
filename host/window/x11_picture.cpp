// The host's own picture on X11 (make_x11_picture, picture.h): an image of
// its own in memory shared with the X server (MIT-SHM), sized to the
// picture, into which each present packs the parts of the picture that
// changed side by side (changed_parts.h), and one copy request for each part
// to its place in the window. The present is the host's software picture's
// (software_picture.h); this file gives where it draws (the image, once the
// server has let go of it) and how it sends.
//
// Why not SDL's window surface: that image is as large as the window, so the
// few thousand pixels that change in a frame lie in as many rows, far apart,
// of two window-sized images (SDL's, and the X server's screen), and at large
// sizes both processes spend their time waiting for memory rather than
// copying. Packed, the parts lie in a few compact rows that stay in the
// caches of both processes, and only the server's own screen is touched
// where the window is. And SDL's update ends with a round trip, which this
// picture never makes during the show.
//
// The image is busy from a send until the server has processed the send's
// last request: the server's word for it is its completion event, or any
// later event or reply, since the server takes requests in order, and Xlib
// notes the number of the last request it knows processed whoever reads the
// event (LastKnownRequestProcessed). A present draws only into a free image
// and otherwise leaves its picture out, as a busy server could not show it in
// time anyway; a redraw asked for meanwhile waits for the image. So a present
// never waits for the server: a stopped server stops the pictures, not the
// show. Only a resize waits, for the server to let go of the old image and
// to attach the new one.
//
// Every call uses the display connection SDL made for the window, on the
// show's thread, which also pumps SDL's events.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Xlib's request macros and the extension's request layout, for send().
// Xlibint.h defines min and max as macros; nothing here wants them.
#include <X11/Xlibint.h>
#include <X11/extensions/shmproto.h>
#undef min
#undef max

#include "host/window/picture.h"
#include "host/window/software_picture.h"
#include "portable/clock.h"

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

class x11_picture final : public software_picture {
 public:
  ~x11_picture() override { close(); }

  std::string name() const override { return "the host's scaler into its own shared-memory image"; }

  // For an SDL window on X11: true when the X server shares memory with us,
  // the window's visual is 32 bits a pixel with byte-sized channels, and the
  // server attaches an image of the picture's size. Otherwise (no X11, a
  // remote or old server, a 16-bit visual) the host draws into SDL's window
  // surface instead.
  bool open(SDL_Window* window, std::string& note) override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
      note = "not on X11";
      return false;
    }
    Display* display = info.info.x11.display;
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (XQueryExtension(display, "MIT-SHM", &opcode, &first_event, &first_error) != True ||
        XShmQueryExtension(display) != True) {
      note = "the X server shares no memory";
      return false;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return false;
    const Visual* visual = attributes.visual;
    const int red = byte_shift(visual->red_mask);
    const int green = byte_shift(visual->green_mask);
    const int blue = byte_shift(visual->blue_mask);
    // A DirectColor visual (what SDL may choose for a GL window) gets a
    // colour map from SDL that passes each channel through unchanged, as
    // TrueColor.
    if ((visual->c_class != TrueColor && visual->c_class != DirectColor) || red < 0 || green < 0 || blue < 0) {
      note = "the window's visual has no byte-sized channels";
      return false;
    }
    // The image must hold a pixel in 32 bits, as the scaler writes it.
    bool thirty_two = false;
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count); formats != nullptr) {
      for (int i = 0; i < count; i++)
        if (formats[i].depth == attributes.depth) thirty_two = formats[i].bits_per_pixel == 32;
      XFree(formats);
    }
    if (!thirty_two) {
      note = "the window's visual is not 32 bits a pixel";
      return false;
    }
    window_ = window;
    display_ = display;
    x_window_ = info.info.x11.window;
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    red_shift_ = red;
    green_shift_ = green;
    blue_shift_ = blue;
    opcode_ = opcode;
    completion_type_ = first_event + ShmCompletion;
    gc_ = XCreateGC(display, x_window_, 0, nullptr);
    XSetForeground(display, gc_, 0);  // black, in such a visual
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (!fit(width, height)) {
      note = "the X server does not attach our memory";
      return false;
    }
    return true;
  }

  void close() override {
    if (display_ == nullptr) return;
    drop_image();
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    gc_ = nullptr;
    display_ = nullptr;
  }

  bool next_taken(taken_picture& taken) override {
    if (!has_taken_) return false;
    taken = taken_;
    has_taken_ = false;
    return true;
  }

  // Nearly every refresh brings only the server's completion of the last
  // picture: that is taken straight from Xlib's queue after one read of the
  // connection, and SDL's pump, which asks the server again for every event
  // it takes, need not run for it.
  bool took_every_event() override {
    XEventsQueued(display_, QueuedAfterReading);
    XEvent event;
    while (XEventsQueued(display_, QueuedAlready) > 0) {
      XPeekEvent(display_, &event);
      if (event.type != completion_type_) break;
      XNextEvent(display_, &event);
    }
    settle();
    return XEventsQueued(display_, QueuedAlready) == 0;
  }

 private:
  // Where a present draws: the image, once the server has let go of it (a
  // busy server could not show this picture in time anyway: it is left out,
  // and a redraw asked for meanwhile waits for the image). A new window size
  // waits for the server to let go of the old image and to attach the new.
  turn take_canvas(canvas& c) override {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    if ((width != width_ || height != height_) && !fit(width, height)) return turn::never;
    settle();
    if (busy_) return turn::not_now;
    c.width = width;
    c.height = height;
    if (image_ != nullptr) c.image = {reinterpret_cast<std::uint8_t*>(image_->data), image_->bytes_per_line};
    c.layout = changed_parts::layout::packed;
    c.pack = pack;
    c.format = this;
    return turn::draw;
  }

  // How it sends: black straight into the window, the parts copied by the
  // server out of the image, and no wait.
  void send(const sending& s) override {
    fill(s.black);
    if (!s.parts.empty()) {
      send_parts(s.parts, s.at);
      awaited_ = s.number;
    }
    XFlush(display_);
  }

  // The image is free again once the server has processed the last send.
  void settle() {
    if (!busy_ || LastKnownRequestProcessed(display_) < last_request_) return;
    busy_ = false;
    taken_ = {awaited_, portable::monotonic_ns(), 0};
    has_taken_ = true;
  }

  // The image for a window of this size, the picture's; false when the
  // server will not take an image (it cannot attach our memory: another
  // machine, or another IPC namespace).
  bool fit(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    const rect area = fit_picture(width, height);
    drop_image();
    return area.w <= 0 || area.h <= 0 || make_image(area.w, area.h);
  }

  // An image that will not be used after all: it, and the segment if one
  // was attached to this process, go.
  void abandon(XImage* image) {
    image->data = nullptr;  // the segment's, if any, not Xlib's to free
    XDestroyImage(image);
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    segment_ = {};
  }

  void drop_image() {
    if (image_ == nullptr) return;
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    busy_ = false;
    abandon(image_);
    image_ = nullptr;
  }

  bool make_image(std::int32_t width, std::int32_t height) {
    XImage* image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment_,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return false;
    if (image->bits_per_pixel != 32) {
      abandon(image);
      return false;
    }
    const auto bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      abandon(image);
      return false;
    }
    void* memory = shmat(segment_.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      abandon(image);
      return false;
    }
    segment_.shmaddr = static_cast<char*>(memory);
    segment_.readOnly = False;
    image->data = segment_.shmaddr;
    XSync(display_, False);
    request_failed = false;
    XErrorHandler before = XSetErrorHandler(note_failure);
    const bool attached = XShmAttach(display_, &segment_) == True;
    XSync(display_, False);
    XSetErrorHandler(before);
    // Marked for removal at once: it goes when both sides have let go of it,
    // however the program ends. (Should the server go before this, the watch
    // on the connection removes it.)
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached || request_failed) {
      abandon(image);
      return false;
    }
    image_ = image;
    return true;
  }

  // A colour as the image's pixel (a pack_fn).
  static std::uint32_t pack(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const void* self) {
    const auto& p = *static_cast<const x11_picture*>(self);
    return (std::uint32_t{red} << p.red_shift_) | (std::uint32_t{green} << p.green_shift_) |
           (std::uint32_t{blue} << p.blue_shift_);
  }

  // Window rectangles filled with black.
  void fill(const std::vector<rect>& rects) {
    black_.clear();
    for (const rect& r : rects)
      black_.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.w),
                        static_cast<unsigned short>(r.h)});
    if (!black_.empty()) XFillRectangles(display_, x_window_, gc_, black_.data(), static_cast<int>(black_.size()));
  }

  // Asks the server to copy image rectangles at[i] (w x h of parts[i]) to
  // window rectangles parts[i], and goes on at once: the image is busy until
  // the server has processed the last of these requests.
  //
  // The requests XShmPutImage would make, one for each part (hundreds a
  // present at large sizes), made here under one hold of the display's lock,
  // as Xlib's own extension libraries make each of theirs: XShmPutImage takes
  // the lock and looks the extension up again for every request, a good part
  // of the cost of sending. The last one asks for the completion event.
  void send_parts(const std::vector<rect>& parts, const std::vector<point>& at) {
    Display* dpy = display_;  // the name Xlib's request macros use
    LockDisplay(dpy);
    FlushGC(dpy, gc_);
    for (std::size_t i = 0; i < parts.size(); i++) {
      const rect& r = parts[i];
      xShmPutImageReq* req = nullptr;
      GetReq(ShmPutImage, req);
      req->reqType = static_cast<CARD8>(opcode_);
      req->shmReqType = X_ShmPutImage;
      req->drawable = static_cast<CARD32>(x_window_);
      req->gc = static_cast<CARD32>(XGContextFromGC(gc_));
      req->totalWidth = static_cast<CARD16>(image_->width);
      req->totalHeight = static_cast<CARD16>(image_->height);
      req->srcX = static_cast<CARD16>(at[i].x);
      req->srcY = static_cast<CARD16>(at[i].y);
      req->srcWidth = static_cast<CARD16>(r.w);
      req->srcHeight = static_cast<CARD16>(r.h);
      req->dstX = static_cast<INT16>(r.x);
      req->dstY = static_cast<INT16>(r.y);
      req->depth = static_cast<CARD8>(image_->depth);
      req->format = static_cast<CARD8>(image_->format);
      req->sendEvent = i + 1 == parts.size() ? xTrue : xFalse;
      req->shmseg = static_cast<CARD32>(segment_.shmseg);
      req->offset = 0;  // the image starts the segment
    }
    last_request_ = dpy->request;
    UnlockDisplay(dpy);
    SyncHandle();
    busy_ = true;
  }

  SDL_Window* window_ = nullptr;
  Display* display_ = nullptr;
  ::Window x_window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  int red_shift_ = 0;
  int green_shift_ = 0;
  int blue_shift_ = 0;
  int opcode_ = 0;           // the extension's major opcode
  int completion_type_ = 0;  // the extension's completion event

  std::int32_t width_ = -1;  // the window size the image is for
  std::int32_t height_ = -1;
  XImage* image_ = nullptr;  // null for a picture too small to show
  XShmSegmentInfo segment_{};
  bool busy_ = false;                // sent, not yet processed by the server
  unsigned long last_request_ = 0;   // the number of the last send's last request
  std::uint64_t awaited_ = no_present;  // the present that sent it
  taken_picture taken_;
  bool has_taken_ = false;  // taken_ not yet handed on
  std::vector<XRectangle> black_;  // scratch for fill()
};

}  // namespace

std::unique_ptr<picture> make_x11_picture() { return std::make_unique<x11_picture>(); }

}  // namespace window_host
