/* window_watch COUNT_FILE COMMAND [ARG...]: runs COMMAND and writes to
 * COUNT_FILE how many top-level windows it created on the X display, so a
 * test can tell "never opened a window" from "opened and closed one fast".
 *
 * The watch subscribes to the root window's structure events before the
 * command starts; after the command has ended, a round trip to the server
 * makes sure every event of its lifetime has arrived. The command's output
 * and status pass through unchanged (status 127 when it cannot start). */
#include <X11/Xlib.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: window_watch COUNT_FILE COMMAND [ARG...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "window_watch: cannot open the display\n");
    return 2;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  XSync(display, False);
  int created = 0;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) created += 1;
  }
  FILE* out = fopen(argv[1], "w");
  if (out == NULL || fprintf(out, "%d\n", created) < 0 || fclose(out) != 0) {
    fprintf(stderr, "window_watch: cannot write %s\n", argv[1]);
    return 2;
  }
  XCloseDisplay(display);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
