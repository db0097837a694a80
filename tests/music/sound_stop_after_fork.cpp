// The window host's sound output stopped in a process forked from the one
// that opened the device: the child has the device's state but none of the
// threads behind it (SDL's audio thread, the sound server's connection), and
// its stop must still end normally.
//
//   sound_stop_after_fork    with a PulseAudio server in reach (run by
//                            sound_playback.sh stop-after-fork): exit 0 when
//                            the forked stop ended normally, 1 when it died,
//                            2 when the output could not start at all
#include <mikmod.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/window/sound/outputs.h"

int main() {
  MikMod_RegisterDriver(&trilldax_drv_sdl);
  if (MikMod_Init("") != 0 || md_driver != &trilldax_drv_sdl) {
    std::fprintf(stderr, "sound_stop_after_fork: the sound output did not start: %s\n",
                 MikMod_strerror(MikMod_errno));
    return 2;
  }
  MikMod_EnableOutput();
  MikMod_Update();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    MikMod_DisableOutput();
    _exit(0);
  }
  int status = 0;
  const bool waited = child > 0 && waitpid(child, &status, 0) == child;
  MikMod_DisableOutput();
  MikMod_Exit();
  if (!waited) {
    std::fprintf(stderr, "sound_stop_after_fork: no child to wait for\n");
    return 2;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "sound_stop_after_fork: the stop in the child died of %s\n", strsignal(WTERMSIG(status)));
    return 1;
  }
  return WEXITSTATUS(status) == 0 ? 0 : 1;
}
