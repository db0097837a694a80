/* wm_delete WINDOW: asks an X window to close, as a window manager's close
 * button does: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
 * There is no window manager under Xvfb, so the window tests send it with
 * this. WINDOW is the window id in decimal or 0x-hex (as xdotool prints it).
 *
 * Exit status: 0 sent; 1 bad usage or no display; 2 the window does not
 * take part in WM_DELETE_WINDOW (it would ignore the message). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: wm_delete WINDOW\n");
    return 1;
  }
  char* end = NULL;
  errno = 0;
  unsigned long id = strtoul(argv[1], &end, 0);
  if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
    fprintf(stderr, "wm_delete: not a window id: %s\n", argv[1]);
    return 1;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "wm_delete: cannot open the display\n");
    return 1;
  }
  Window window = (Window)id;
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

  Atom* listed = NULL;
  int count = 0;
  int takes_part = 0;
  if (XGetWMProtocols(display, window, &listed, &count)) {
    for (int i = 0; i < count; i++)
      if (listed[i] == delete_window) takes_part = 1;
    XFree(listed);
  }
  if (!takes_part) {
    fprintf(stderr, "wm_delete: window 0x%lx does not list WM_DELETE_WINDOW\n", id);
    XCloseDisplay(display);
    return 2;
  }

  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)delete_window;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
