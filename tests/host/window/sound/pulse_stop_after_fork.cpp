// The PulseAudio output's stop in a process forked from the one that opened
// the stream: libpulse refuses every call on a connection it inherited, so
// the flush of the stop returns no operation, and the stop must carry on
// rather than hand that null to pa_operation_unref (which aborts).
//
//   pulse_stop_after_fork    with a PulseAudio server in reach (run by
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
  MikMod_RegisterDriver(&trilldax_drv_pulse);
  if (MikMod_Init("") != 0 || md_driver != &trilldax_drv_pulse) {
    std::fprintf(stderr, "pulse_stop_after_fork: the PulseAudio output did not start: %s\n",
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
    std::fprintf(stderr, "pulse_stop_after_fork: no child to wait for\n");
    return 2;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "pulse_stop_after_fork: the stop in the child died of %s\n", strsignal(WTERMSIG(status)));
    return 1;
  }
  return WEXITSTATUS(status) == 0 ? 0 : 1;
}
