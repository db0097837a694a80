// The system libraries that the window host calls itself, beside SDL:
// PulseAudio's client (sound/pulse.cpp), ALSA's error handler
// (sound/sdl.cpp), Xlib and its shared-memory extension (x11.cpp,
// x11_picture.cpp).
// A portable build (TRILLDAX_PORTABLE: the Linux archive) links none of
// them. These definitions stand in for the functions the host calls, and
// each loads its library when it is first called, as SDL loads its own back
// ends: the show runs on a system that lacks one.
//
// Each has the library's name and its header's declaration (the header is
// included, so the compiler holds the two alike) and calls the function of
// that name in the library, looked up once. Where the library or the
// function is missing, it returns what the function returns on a failure,
// and the caller takes its other way: without libpulse the PulseAudio
// output finds no server and SDL's output is next; without libXext the X
// server "shares no memory" and the host draws into SDL's window surface;
// without libasound there is no ALSA to keep quiet. The X11 code runs only
// for a window that SDL opened on X11, with the libX11 that SDL loaded:
// dlopen() hands out that very library again, so the display connection is
// that library's.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <cstddef>

#if TRILLDAX_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
// _XGetRequest and _XFlushGCCache, behind Xlib's request macros
// (x11_picture.cpp). Xlibint.h defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max
#endif

namespace {

// Each library, opened at its first use (null where the system has none).
#define LIBRARY(name, file)                                                  \
  void* name() {                                                             \
    static void* const library = dlopen(file, RTLD_NOW | RTLD_LOCAL);        \
    return library;                                                          \
  }
LIBRARY(pulse, "libpulse.so.0")
LIBRARY(alsa, "libasound.so.2")
#if TRILLDAX_X11
LIBRARY(x11, "libX11.so.6")
LIBRARY(xext, "libXext.so.6")
#endif

template <typename Function>
Function* find(void* library, const char* name) {
  return library == nullptr ? nullptr : reinterpret_cast<Function*>(dlsym(library, name));
}

}  // namespace

// NAME, from the library that the function LIBRARY opens: its result, or
// OTHERWISE where it is missing.
#define LOADED(library, result, name, parameters, arguments, otherwise)     \
  result name parameters {                                                 \
    static auto* const call = find<decltype(name)>(library(), #name);      \
    return call != nullptr ? call arguments : otherwise;                   \
  }

extern "C" {

LOADED(pulse, pa_mainloop*, pa_mainloop_new, (void), (), nullptr)
LOADED(pulse, void, pa_mainloop_free, (pa_mainloop * m), (m), void())
LOADED(pulse, pa_mainloop_api*, pa_mainloop_get_api, (pa_mainloop * m), (m), nullptr)
LOADED(pulse, int, pa_mainloop_prepare, (pa_mainloop * m, int timeout), (m, timeout), -1)
LOADED(pulse, int, pa_mainloop_poll, (pa_mainloop * m), (m), -1)
LOADED(pulse, int, pa_mainloop_dispatch, (pa_mainloop * m), (m), -1)
LOADED(pulse, int, pa_mainloop_iterate, (pa_mainloop * m, int block, int* retval), (m, block, retval), -1)
LOADED(pulse, pa_context*, pa_context_new, (pa_mainloop_api * api, const char* name), (api, name), nullptr)
LOADED(pulse, int, pa_context_errno, (const pa_context* c), (c), PA_ERR_UNKNOWN)
LOADED(pulse, const char*, pa_strerror, (int error), (error), "no PulseAudio library")
LOADED(pulse, int, pa_context_connect,
       (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
       (c, server, flags, api), -1)
LOADED(pulse, pa_context_state_t, pa_context_get_state, (const pa_context* c), (c), PA_CONTEXT_FAILED)
LOADED(pulse, void, pa_context_disconnect, (pa_context * c), (c), void())
LOADED(pulse, void, pa_context_unref, (pa_context * c), (c), void())
LOADED(pulse, pa_stream*, pa_stream_new,
       (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map),
       (c, name, ss, map), nullptr)
LOADED(pulse, int, pa_stream_connect_playback,
       (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags,
        const pa_cvolume* volume, pa_stream* sync_stream),
       (s, dev, attr, flags, volume, sync_stream), -1)
LOADED(pulse, pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s), PA_STREAM_FAILED)
LOADED(pulse, size_t, pa_stream_writable_size, (const pa_stream* s), (s), static_cast<size_t>(-1))
LOADED(pulse, int, pa_stream_begin_write, (pa_stream * s, void** data, size_t* nbytes), (s, data, nbytes), -1)
LOADED(pulse, int, pa_stream_cancel_write, (pa_stream * s), (s), -1)
LOADED(pulse, int, pa_stream_write,
       (pa_stream * s, const void* data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset, pa_seek_mode_t seek),
       (s, data, nbytes, free_cb, offset, seek), -1)
LOADED(pulse, pa_operation*, pa_stream_flush, (pa_stream * s, pa_stream_success_cb_t cb, void* userdata),
       (s, cb, userdata), nullptr)
LOADED(pulse, int, pa_stream_disconnect, (pa_stream * s), (s), -1)
LOADED(pulse, void, pa_stream_unref, (pa_stream * s), (s), void())
LOADED(pulse, void, pa_operation_unref, (pa_operation * o), (o), void())

LOADED(alsa, int, snd_lib_error_set_handler, (snd_lib_error_handler_t handler), (handler), 0)

#if TRILLDAX_X11
LOADED(x11, int, XSync, (Display * display, Bool discard), (display, discard), 0)
LOADED(x11, int, XFlush, (Display * display), (display), 0)
LOADED(x11, int, XEventsQueued, (Display * display, int mode), (display, mode), 0)
LOADED(x11, int, XNextEvent, (Display * display, XEvent* event), (display, event), 0)
LOADED(x11, int, XPeekEvent, (Display * display, XEvent* event), (display, event), 0)
LOADED(x11, Bool, XQueryExtension,
       (Display * display, _Xconst char* name, int* opcode, int* first_event, int* first_error),
       (display, name, opcode, first_event, first_error), False)
LOADED(x11, Status, XGetWindowAttributes, (Display * display, Window window, XWindowAttributes* attributes),
       (display, window, attributes), 0)
LOADED(x11, XPixmapFormatValues*, XListPixmapFormats, (Display * display, int* count), (display, count), nullptr)
LOADED(x11, int, XFree, (void* data), (data), 0)
LOADED(x11, GC, XCreateGC, (Display * display, Drawable d, unsigned long mask, XGCValues* values),
       (display, d, mask, values), nullptr)
LOADED(x11, int, XFreeGC, (Display * display, GC gc), (display, gc), 0)
LOADED(x11, GContext, XGContextFromGC, (GC gc), (gc), 0)
LOADED(x11, int, XSetForeground, (Display * display, GC gc, unsigned long pixel), (display, gc, pixel), 0)
LOADED(x11, int, XFillRectangles, (Display * display, Drawable d, GC gc, XRectangle* rectangles, int count),
       (display, d, gc, rectangles, count), 0)
LOADED(x11, Atom, XInternAtom, (Display * display, _Xconst char* name, Bool only_if_exists),
       (display, name, only_if_exists), None)
LOADED(x11, Window, XGetSelectionOwner, (Display * display, Atom selection), (display, selection), None)
LOADED(x11, int, XScreenNumberOfScreen, (Screen * screen), (screen), -1)
LOADED(x11, XModifierKeymap*, XGetModifierMapping, (Display * display), (display), nullptr)
LOADED(x11, int, XFreeModifiermap, (XModifierKeymap * map), (map), 0)
LOADED(x11, KeySym, XLookupKeysym, (XKeyEvent * event, int index), (event, index), NoSymbol)
#if NeedWidePrototypes
LOADED(x11, KeySym, XkbKeycodeToKeysym, (Display * display, unsigned int code, int group, int level),
       (display, code, group, level), NoSymbol)
#else
LOADED(x11, KeySym, XkbKeycodeToKeysym, (Display * display, KeyCode code, int group, int level),
       (display, code, group, level), NoSymbol)
#endif
LOADED(x11, XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler), nullptr)
LOADED(x11, XIOErrorHandler, XSetIOErrorHandler, (XIOErrorHandler handler), (handler), nullptr)
LOADED(x11, void*, _XGetRequest, (Display * display, CARD8 type, size_t length), (display, type, length), nullptr)
LOADED(x11, void, _XFlushGCCache, (Display * display, GC gc), (display, gc), void())

LOADED(xext, Bool, XShmQueryExtension, (Display * display), (display), False)
LOADED(xext, XImage*, XShmCreateImage,
       (Display * display, Visual* visual, unsigned int depth, int format, char* data, XShmSegmentInfo* segment,
        unsigned int width, unsigned int height),
       (display, visual, depth, format, data, segment, width, height), nullptr)
LOADED(xext, Bool, XShmAttach, (Display * display, XShmSegmentInfo* segment), (display, segment), False)
LOADED(xext, Bool, XShmDetach, (Display * display, XShmSegmentInfo* segment), (display, segment), False)
#endif

}  // extern "C"
