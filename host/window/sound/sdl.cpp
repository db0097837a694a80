// The sound output on SDL's audio, on the library's software mixer, for the
// devices that the PulseAudio output does not reach: ALSA above all, or
// whichever of its drivers SDL finds first (SDL_AUDIODRIVER names one). On
// Windows it is the first output: WASAPI, or DirectSound, or winmm.
//
// Format: the device is opened at the mixer's format (md_mixfreq, the sample
// width and channels of md_mode) with no change allowed, so the mixer's bytes
// are what SDL hands on. A sound server (PipeWire, PulseAudio) or ALSA's
// default device takes any format; only a device that cannot take this one
// gets SDL's conversion, as it would have had ALSA's before.
//
// Update, on the show's thread, never waits: it tops SDL's queue
// (SDL_QueueAudio) up to queue_bytes and returns; SDL's own thread hands the
// queue to the device in blocks of device_frames. Queue and block together
// hold host::sound::buffer_bytes of music ahead of the device, so one update
// a frame keeps it fed with room to spare, and a device that stalls (a
// suspended ALSA device, a busy server) holds up SDL's thread, not the show.
//
// A device that goes away during the show (the sound server ended or
// restarted, a device unplugged) is marked stopped by SDL. The music then
// keeps time with the show as on the silent output (mixed for real time and
// dropped), and a thread of this output tries every reopen_interval to open
// the device again, off the show's thread, since an open waits for the
// server's answer; once one answers, the music goes on there.
//
// Presence test: SDL's audio starts and the device really opens. Whatever a
// driver prints on stderr meanwhile (ALSA on a machine without a card prints
// several lines) is silenced, and so are ALSA's messages and SDL's audio log
// for the rest of the run: the console shows only the show's lines. Only
// SDL's ALSA driver, when a device fails under it, prints a line of its own
// that nothing reaches ("ALSA write failed (unrecoverable)").
#include <SDL.h>
#ifndef _WIN32
#include <alsa/asoundlib.h>
#endif

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"
#include "portable/clock.h"
#include "portable/console.h"

namespace {

// SDL's block: small, so that most of the music ahead of the device waits in
// the queue, where the show's thread tops it up.
constexpr Uint16 device_frames = 512;
// How often a lost device is tried again: the music is back within this
// much of a server's return, and an absent server costs one failed connect
// per interval.
constexpr std::uint64_t reopen_interval_ns = 200'000'000;

struct output_state {
  SDL_AudioDeviceID device = 0;
  unsigned queue_bytes = 0;  // the queue's level after an update
  bool playing = false;
  // While the device is lost: the music's pacing by real time, and the
  // thread that opens the device again.
  host::sound::real_time_pacing pacing;
  std::thread reopening;
  std::atomic<bool> reopened{false};        // the thread has finished
  std::atomic<SDL_AudioDeviceID> fresh{0};  // what it opened (0: nothing)
  std::uint64_t next_try_ns = 0;
};

output_state the;
std::array<SBYTE, host::sound::buffer_bytes> the_block;

std::uint64_t now_ns() { return static_cast<std::uint64_t>(portable::monotonic_ns()); }

#ifndef _WIN32
void quiet(const char*, int, const char*, int, const char*, ...) {}
#endif

// Runs f with stderr pointed at the null device. Only for the start-up,
// where the show has one thread: the descriptor is the whole process's.
template <typename F>
auto with_stderr_silenced(F f) {
  const portable::quiet_stderr quiet;
  return f();
}

bool start_audio() {
#ifndef _WIN32
  // ALSA's messages go through its error handler, whichever thread opens the
  // device (SDL loads the same libasound): none of them reach the console.
  snd_lib_error_set_handler(quiet);
#endif
  // SDL's audio drivers report a lost device in SDL's log at the error level
  // (its ALSA driver: "ALSA write failed"); the output handles that itself.
  SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_LOG_PRIORITY_CRITICAL);
  // The names a sound server shows for the show's stream (the environment's
  // SDL_AUDIO_DEVICE_APP_NAME and SDL_AUDIO_DEVICE_STREAM_NAME still win).
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Trilldax");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Trilldax music");
  return with_stderr_silenced([] { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
}

SDL_AudioDeviceID open_device() {
  SDL_AudioSpec want{};
  want.freq = md_mixfreq;
  want.format = (md_mode & DMODE_FLOAT) ? AUDIO_F32SYS : (md_mode & DMODE_16BITS) ? AUDIO_S16SYS : AUDIO_U8;
  want.channels = (md_mode & DMODE_STEREO) ? 2 : 1;
  want.samples = device_frames;
  SDL_AudioSpec got{};
  // No change allowed: SDL plays exactly this format, converting where the
  // device demands it, and got is want.
  return SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
}

unsigned queue_bytes_for_format() {
  const unsigned block = static_cast<unsigned>(device_frames) * host::sound::frame_bytes();
  const unsigned queue = host::sound::buffer_bytes > 2 * block ? host::sound::buffer_bytes - block : block;
  return queue - queue % host::sound::frame_bytes();
}

// Waits for a reopening thread to end and takes what it opened.
void collect_reopening() {
  if (!the.reopening.joinable()) return;
  the.reopening.join();
  the.reopened = false;
  if (const SDL_AudioDeviceID d = the.fresh.exchange(0); d != 0) {
    if (the.device == 0) {
      the.device = d;
    } else {
      SDL_CloseAudioDevice(d);
    }
  }
}

void start_reopening(SDL_AudioDeviceID lost) {
  the.reopened = false;
  the.fresh = 0;
  the.reopening = std::thread([lost] {
    if (lost != 0) SDL_CloseAudioDevice(lost);
    the.fresh = open_device();
    the.reopened = true;
  });
}

void close_all() {
  collect_reopening();
  if (the.device != 0) SDL_CloseAudioDevice(the.device);
  the.device = 0;
}

// The device the presence test opened, kept for Init, which the library
// calls next when the test succeeds: a device opened and closed at once
// would hand a sound server a stream that ends while its first blocks are
// still on their way, which PulseAudio 16 can crash over when a recorder
// takes the sink's monitor.
SDL_AudioDeviceID the_found = 0;

BOOL sdl_is_present() {
  if (the_found != 0) return 1;
  if (!start_audio()) return 0;
  the_found = with_stderr_silenced(open_device);
  if (the_found == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return the_found != 0 ? 1 : 0;
}

int sdl_init() {
  if (the_found != 0) {
    // The presence test's device, and its start of SDL's audio.
    the.device = the_found;
    the_found = 0;
  } else if (start_audio()) {
    the.device = with_stderr_silenced(open_device);
  } else {
    MikMod_errno = MMERR_OPENING_AUDIO;
    return 1;
  }
  if (the.device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    MikMod_errno = MMERR_OPENING_AUDIO;
    return 1;
  }
  if (VC_Init() != 0) {
    close_all();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 1;
  }
  the.queue_bytes = queue_bytes_for_format();
  return 0;
}

void sdl_exit() {
  VC_Exit();
  close_all();
  the.playing = false;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int sdl_reset() {
  sdl_exit();
  return sdl_init();
}

int sdl_play_start() {
  if (VC_PlayStart() != 0) return 1;
  the.playing = true;
  the.pacing = host::sound::real_time_pacing{now_ns(), 0};
  if (the.device != 0) {
    SDL_ClearQueuedAudio(the.device);
    SDL_PauseAudioDevice(the.device, 0);
  }
  return 0;
}

void sdl_play_stop() {
  VC_PlayStop();
  the.playing = false;
  // What is still queued would play on after the stop.
  if (the.device != 0) {
    SDL_PauseAudioDevice(the.device, 1);
    SDL_ClearQueuedAudio(the.device);
  }
}

// The device is gone: mix what real time owes and drop it, and try the
// device again now and then.
void update_without_device() {
  const unsigned frame = host::sound::frame_bytes();
  const std::uint64_t now = now_ns();
  const std::uint64_t due = host::sound::frames_due(the.pacing, now, md_mixfreq, the_block.size() / frame);
  if (due > 0) VC_WriteBytes(the_block.data(), static_cast<ULONG>(due * frame));
  if (the.reopened) {
    collect_reopening();
    if (the.device != 0) {
      SDL_PauseAudioDevice(the.device, 0);
      return;
    }
  }
  if (!the.reopening.joinable() && now >= the.next_try_ns) {
    the.next_try_ns = now + reopen_interval_ns;
    start_reopening(0);
  }
}

void sdl_update() {
  if (!the.playing) return;
  if (the.device != 0 && SDL_GetAudioDeviceStatus(the.device) == SDL_AUDIO_STOPPED) {
    // Lost: the music keeps time from here, and the device is closed and
    // opened again off the show's thread (a close joins SDL's thread).
    const SDL_AudioDeviceID lost = the.device;
    the.device = 0;
    the.pacing = host::sound::real_time_pacing{now_ns(), 0};
    the.next_try_ns = now_ns() + reopen_interval_ns;
    collect_reopening();
    start_reopening(lost);
  }
  if (the.device == 0) {
    update_without_device();
    return;
  }
  const Uint32 queued = SDL_GetQueuedAudioSize(the.device);
  if (queued >= the.queue_bytes) return;
  unsigned room = the.queue_bytes - static_cast<unsigned>(queued);
  if (room > the_block.size()) room = static_cast<unsigned>(the_block.size());
  room -= room % host::sound::frame_bytes();
  if (room == 0) return;
  const ULONG mixed = VC_WriteBytes(the_block.data(), room);
  if (mixed > 0) SDL_QueueAudio(the.device, the_block.data(), mixed);
}

}  // namespace

MDRIVER trilldax_drv_sdl = host::sound::software_output("SDL audio", "sdl", sdl_is_present, sdl_init, sdl_exit,
                                                        sdl_reset, sdl_play_start, sdl_play_stop, sdl_update);
