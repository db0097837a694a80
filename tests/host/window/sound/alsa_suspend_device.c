/* An ALSA playback device for the tests (an external PCM plugin, loaded by
 * alsa-lib from the .asoundrc of tests/host/window/sound/alsa_suspend.sh) that plays in
 * real time to nowhere and can be suspended, as a sound card is when the
 * machine sleeps.
 *
 * It takes any format, consumes frames at the rate it was opened with (its
 * position follows CLOCK_MONOTONIC from the start, never passing what was
 * written, so it never underruns) and wakes its poller once a period. Once
 * the file named by the environment's TRILLDAX_TEST_SUSPEND exists, it goes
 * into the suspended state, once: every write then fails with -ESTRPIPE
 * until the device is resumed, and a resume holds its caller for
 * TRILLDAX_TEST_RESUME_MS milliseconds (default 2000), as a card that takes
 * its time to come back holds snd_pcm_recover; the device then wants to be
 * prepared again. Where TRILLDAX_TEST_DEVICE_LOG
 * names a file, the device adds a line to it when it is suspended, when it
 * has resumed, and at its close how many frames it took after the resume. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  int timer;
  uint64_t started_ns; /* 0 while stopped */
  snd_pcm_uframes_t played; /* frames consumed before the last start */
  snd_pcm_uframes_t position;
  const char* trigger;
  int suspended;
  int resumed;
  long resume_ms;
  snd_pcm_uframes_t after_resume; /* frames taken since the resume */
  const char* log;
} device;

static void note(const device* d, const char* what, unsigned long n) {
  if (d->log == NULL) return;
  FILE* out = fopen(d->log, "a");
  if (out == NULL) return;
  fprintf(out, "%s %lu\n", what, n);
  fclose(out);
}

static uint64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static void arm(device* d, int on) {
  struct itimerspec t = {{0, 0}, {0, 0}};
  if (on) {
    const long period_ns = (long)(1000000000.0 * (double)d->io.period_size / (double)d->io.rate);
    t.it_interval.tv_nsec = period_ns;
    t.it_value.tv_nsec = period_ns;
  }
  timerfd_settime(d->timer, 0, &t, NULL);
}

static int dev_start(snd_pcm_ioplug_t* io) {
  device* d = io->private_data;
  d->started_ns = now_ns();
  arm(d, 1);
  return 0;
}

static int dev_stop(snd_pcm_ioplug_t* io) {
  device* d = io->private_data;
  d->started_ns = 0;
  d->played = 0;
  d->position = 0;
  arm(d, 0);
  return 0;
}

static int dev_prepare(snd_pcm_ioplug_t* io) { return dev_stop(io); }

static snd_pcm_sframes_t dev_pointer(snd_pcm_ioplug_t* io) {
  device* d = io->private_data;
  if (!d->suspended && d->trigger != NULL && access(d->trigger, F_OK) == 0) {
    d->suspended = 1;
    note(d, "suspended", 0);
    /* The state, not an error from here: alsa-lib takes a failed pointer for
     * an underrun. Writes see the state and fail with -ESTRPIPE. */
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
  }
  if (d->started_ns != 0) {
    const uint64_t elapsed = now_ns() - d->started_ns;
    snd_pcm_uframes_t due = (snd_pcm_uframes_t)(elapsed / 1000 * io->rate / 1000000);
    if (due > io->appl_ptr) due = io->appl_ptr; /* waits for data rather than running dry */
    d->position = due;
  }
  return (snd_pcm_sframes_t)(d->position % io->buffer_size);
}

static snd_pcm_sframes_t dev_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  device* d = io->private_data;
  (void)areas;
  (void)offset;
  if (d->resumed) d->after_resume += size;
  return (snd_pcm_sframes_t)size;
}

static int dev_resume(snd_pcm_ioplug_t* io) {
  device* d = io->private_data;
  struct timespec hold = {d->resume_ms / 1000, (d->resume_ms % 1000) * 1000000};
  nanosleep(&hold, NULL);
  /* Back, with its buffer lost, as many cards come back: the next write
   * fails with -EPIPE, and the caller prepares the device again. */
  snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
  d->resumed = 1;
  note(d, "resumed", 0);
  return 0;
}

static int dev_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  device* d = io->private_data;
  uint64_t ticks;
  (void)nfds;
  if (pfd[0].revents & POLLIN) (void)!read(d->timer, &ticks, sizeof ticks);
  *revents = pfd[0].revents ? POLLOUT : 0;
  return 0;
}

static int dev_close(snd_pcm_ioplug_t* io) {
  device* d = io->private_data;
  if (d->resumed) note(d, "taken-after-resume", d->after_resume);
  close(d->timer);
  free(d);
  return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = dev_start,
    .stop = dev_stop,
    .pointer = dev_pointer,
    .transfer = dev_transfer,
    .close = dev_close,
    .prepare = dev_prepare,
    .resume = dev_resume,
    .poll_revents = dev_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(trilldax_suspend) {
  (void)root;
  (void)conf;
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  device* d = calloc(1, sizeof *d);
  if (d == NULL) return -ENOMEM;
  d->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (d->timer < 0) {
    free(d);
    return -errno;
  }
  d->trigger = getenv("TRILLDAX_TEST_SUSPEND");
  d->log = getenv("TRILLDAX_TEST_DEVICE_LOG");
  const char* hold = getenv("TRILLDAX_TEST_RESUME_MS");
  d->resume_ms = hold != NULL ? atol(hold) : 2000;
  d->io.version = SND_PCM_IOPLUG_VERSION;
  d->io.name = "Trilldax test device that can be suspended";
  d->io.callback = &callbacks;
  d->io.private_data = d;
  d->io.poll_fd = d->timer;
  d->io.poll_events = POLLIN;
  d->io.mmap_rw = 0;
  const int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
  if (err < 0) {
    close(d->timer);
    free(d);
    return err;
  }
  *pcmp = d->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(trilldax_suspend);
