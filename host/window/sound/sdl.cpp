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
// The calls that may wait for a sound server run on this output's own
// thread, the audio worker, one after another: SDL's audio start (its
// PulseAudio driver connects to the server; SDL 2.26's waits about 30 s for
// a stopped one), a device's opening (through ALSA's pulse plugin, another
// connection and another 30 s) and its closing (which joins SDL's thread,
// itself perhaps stuck writing to a stopped server). The show's thread hands
// the worker a job and waits for it only so long: the presence test until the
// choice's deadline (outputs.h), Exit for exit_wait_ns. A job that has not
// ended by then is left to the worker, and what it opens late it closes
// again; SDL's audio is then never shut down behind its back
// (sdl_audio_settled).
//
// A device that goes away during the show (the sound server ended or
// restarted, a device unplugged) is marked stopped by SDL. The music then
// keeps time with the show as on the silent output (mixed for real time and
// dropped), and the worker tries every reopen_interval_ns to open the device
// again; once one answers, the music goes on there.
//
// Presence test: SDL's audio starts and the device really opens, kept for
// Init. Where SDL's driver lists devices but none opens, or nothing answers
// in time, the output is noted as unusable for the silent output's line;
// where it lists none, there is no sound here, and nothing to say. Where the
// PulseAudio output found its server unusable, SDL's own PulseAudio driver is
// left out. Whatever a driver prints on stderr meanwhile (ALSA on a machine
// without a card prints several lines) is silenced, and so are ALSA's
// messages and SDL's audio log for the rest of the run: the console shows
// only the show's lines. Only SDL's ALSA driver, when a device fails under
// it, prints a line of its own that nothing reaches ("ALSA write failed
// (unrecoverable)").
#include <SDL.h>
#ifndef _WIN32
#include <alsa/asoundlib.h>
#endif

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"
#include "portable/clock.h"
#include "portable/close_requests.h"
#include "portable/console.h"

namespace {

// SDL's block: small, so that most of the music ahead of the device waits in
// the queue, where the show's thread tops it up.
constexpr Uint16 device_frames = 512;
// How often a lost device is tried again: the music is back within this
// much of a server's return, and an absent server costs one failed connect
// per interval.
constexpr std::int64_t reopen_interval_ns = 200'000'000;
// How long the show's end waits for the device to close.
constexpr std::int64_t exit_wait_ns = 500'000'000;
// The longest one wait for the worker, so that a close request is seen at once.
constexpr std::int64_t wait_slice_ns = 20'000'000;

// Whether SDL's audio has been started: by the worker, on the worker.
bool audio_started = false;

// The worker: a thread that runs SDL's audio calls that may wait, in the
// order they were handed to it, and shuts SDL's audio down when it is told
// to finish. Never destroyed: a job stuck in a call may outlive the show, and
// the program ends with it.
class audio_worker {
 public:
  // Hands it a job, starting the thread if there is none; the job's number.
  std::uint64_t post(std::function<void()> job) {
    std::uint64_t number = 0;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!running_) {
        if (thread_.joinable()) thread_.join();
        running_ = true;
        finishing_ = false;
        abandoned_ = false;
        thread_ = std::thread([this] { run(); });
      }
      jobs_.push_back(std::move(job));
      number = ++posted_;
    }
    changed_.notify_all();
    return number;
  }

  // Waits until job `number` has ended, the deadline passes or a close
  // request comes; whether it has ended.
  bool wait(std::uint64_t number, std::int64_t deadline_ns) {
    std::unique_lock<std::mutex> hold(lock_);
    return wait_for_locked(hold, deadline_ns, true, [&] { return done_ >= number; });
  }

  // Its jobs done, SDL's audio is shut down and the thread ends: waited for
  // until the deadline. Past it the worker is abandoned: it ends on its own
  // once its jobs are done and leaves SDL's audio as it is, for SDL_Quit or
  // the program's end.
  void finish(std::int64_t deadline_ns) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!running_) return;
    finishing_ = true;
    changed_.notify_all();
    if (wait_for_locked(hold, deadline_ns, false, [&] { return !running_; })) {
      hold.unlock();
      thread_.join();
      return;
    }
    abandoned_ = true;
    thread_.detach();
  }

  bool running() {
    const std::lock_guard<std::mutex> hold(lock_);
    return running_;
  }

  // Guards what the jobs hand back.
  std::mutex& results_lock() { return lock_; }

 private:
  // Waits with hold until ready() or the deadline (or, with until_close, a
  // close request), a slice at a time; whether ready.
  template <typename Ready>
  bool wait_for_locked(std::unique_lock<std::mutex>& hold, std::int64_t deadline_ns, bool until_close, Ready ready) {
    for (;;) {
      if (ready()) return true;
      const std::int64_t now = portable::monotonic_ns();
      if (now >= deadline_ns || (until_close && portable::close_requested())) return false;
      changed_.wait_for(hold, std::chrono::nanoseconds(std::min(deadline_ns - now, wait_slice_ns)));
    }
  }

  void run() {
    work();
    // What SDL keeps for this thread (its error text), which it frees by
    // itself only for threads of its own making.
    SDL_TLSCleanup();
  }

  void work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return !jobs_.empty() || finishing_; });
      if (jobs_.empty()) break;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      hold.unlock();
      job();
      hold.lock();
      done_++;
      changed_.notify_all();
    }
    // Under the lock, so that finish() either waits for this or has
    // abandoned the worker before it.
    if (!abandoned_ && audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (!abandoned_) audio_started = false;
    running_ = false;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::uint64_t posted_ = 0;
  std::uint64_t done_ = 0;
  bool running_ = false;
  bool finishing_ = false;
  bool abandoned_ = false;
  std::thread thread_;
};

audio_worker& worker() {
  static audio_worker& w = *new audio_worker;
  return w;
}

// What an opening hands back, through the worker's results lock.
struct opening {
  SDL_AudioDeviceID device = 0;
  bool ended = false;
  bool abandoned = false;  // nobody waits for it any more: it closes what it opens
  bool listed = false;     // SDL's driver lists an output device
  std::string error;       // why it did not open
};

struct output_state {
  SDL_AudioSpec want{};  // the mixer's format, as SDL is asked for it
  SDL_AudioDeviceID device = 0;
  unsigned queue_bytes = 0;  // the queue's level after an update
  bool playing = false;
  // While the device is lost: the music kept in time, the opening on the
  // worker, and when to try the next.
  host::sound::real_time_mixer time;
  std::shared_ptr<opening> reopening;
  std::int64_t next_try_ns = 0;
};

output_state sdl_output;
std::array<SBYTE, host::sound::buffer_bytes> mix_block;
// The device the presence test opened, kept for Init, which the library
// calls next when the test succeeds: a device opened and closed at once
// would hand a sound server a stream that ends while its first blocks are
// still on their way, which PulseAudio 16 can crash over when a recorder
// takes the sink's monitor.
SDL_AudioDeviceID found_device = 0;

#ifndef _WIN32
void quiet(const char*, int, const char*, int, const char*, ...) {}
#endif

// SDL's audio drivers without its PulseAudio driver, for a server that the
// PulseAudio output found unusable. The user's SDL_AUDIODRIVER still wins.
void leave_out_pulse_driver() {
  std::string drivers;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); i++) {
    const std::string name = SDL_GetAudioDriver(i);
    // disk and dummy play nowhere; SDL takes them only when named.
    if (name == "pulseaudio" || name == "disk" || name == "dummy") continue;
    drivers += (drivers.empty() ? "" : ",") + name;
  }
  SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers.c_str());
}

// What SDL is told before its audio starts, on the show's thread.
void prepare_audio() {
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
  if (host::sound::choice().pulse_server_unusable) leave_out_pulse_driver();
  sdl_output.want = SDL_AudioSpec{};
  sdl_output.want.freq = md_mixfreq;
  sdl_output.want.format = (md_mode & DMODE_FLOAT) ? AUDIO_F32SYS : (md_mode & DMODE_16BITS) ? AUDIO_S16SYS : AUDIO_U8;
  sdl_output.want.channels = (md_mode & DMODE_STEREO) ? 2 : 1;
  sdl_output.want.samples = device_frames;
}

// A job for the worker: SDL's audio started if it is not, the device opened
// (after closing `lost`, a device that went away), and the outcome handed to
// `into`, or closed again if nobody waits for it any more. Where the device
// does not open, whether SDL's driver lists one, and why.
std::function<void()> open_job(const std::shared_ptr<opening>& into, SDL_AudioDeviceID lost) {
  return [into, lost, want = sdl_output.want] {
    if (lost != 0) SDL_CloseAudioDevice(lost);
    SDL_AudioDeviceID device = 0;
    std::string error;
    bool listed = false;
    if (!audio_started) audio_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (audio_started) {
      SDL_AudioSpec got{};
      // No change allowed: SDL plays exactly this format, converting where
      // the device demands it, and got is want.
      device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    }
    if (device == 0) {
      const char* driver = SDL_GetCurrentAudioDriver();
      error = std::string(driver != nullptr ? driver : "no driver") + ": " + SDL_GetError();
      listed = audio_started && SDL_GetNumAudioDevices(0) > 0;
    }
    bool kept = false;
    {
      const std::lock_guard<std::mutex> hold(worker().results_lock());
      into->ended = true;
      into->listed = listed;
      into->error = error;
      kept = !into->abandoned;
      if (kept) into->device = device;
    }
    if (!kept && device != 0) SDL_CloseAudioDevice(device);
  };
}

// A job for the worker: a device closed.
std::function<void()> close_job(SDL_AudioDeviceID device) {
  return [device] {
    if (device != 0) SDL_CloseAudioDevice(device);
  };
}

// Takes what an opening opened (0 for nothing yet, or nothing at all), and
// gives up on it if it is still under way: the worker then closes what it
// opens.
SDL_AudioDeviceID settle_opening(const std::shared_ptr<opening>& o) {
  const std::lock_guard<std::mutex> hold(worker().results_lock());
  o->abandoned = true;
  const SDL_AudioDeviceID device = o->device;
  o->device = 0;
  return device;
}

BOOL sdl_is_present() {
  if (found_device != 0) return 1;
  prepare_audio();
  const std::int64_t began = portable::monotonic_ns();
  const auto attempt = std::make_shared<opening>();
  bool ended;
  {
    // What a driver prints meanwhile (the show's thread only waits).
    const portable::quiet_stderr quiet;
    ended = worker().wait(worker().post(open_job(attempt, 0)), host::sound::choice().deadline_ns);
  }
  if (const SDL_AudioDeviceID device = settle_opening(attempt); device != 0) {
    found_device = device;
    return 1;
  }
  // Ended: SDL's audio is shut down at once. Still under way: left to the
  // worker, which closes what it opens late.
  worker().finish(ended ? portable::monotonic_ns() + exit_wait_ns : portable::monotonic_ns());
  if (portable::close_requested()) return 0;
  if (!ended) {
    host::sound::note_unusable("SDL's audio did not answer within " +
                                host::sound::seconds_text(portable::monotonic_ns() - began));
  } else if (attempt->listed) {
    host::sound::note_unusable("SDL's audio (" + attempt->error + ")");
  }
  return 0;
}

unsigned queue_bytes_for_format() {
  const unsigned block = static_cast<unsigned>(device_frames) * host::sound::frame_bytes();
  const unsigned queue = host::sound::buffer_bytes > 2 * block ? host::sound::buffer_bytes - block : block;
  return queue - queue % host::sound::frame_bytes();
}

// Init takes the presence test's device (a Reset, which has none, tests
// again). Only the mixer itself can fail here, or a Reset that finds no
// device.
int sdl_init() {
  if (found_device == 0 && sdl_is_present() == 0) {
    MikMod_errno = MMERR_OPENING_AUDIO;
    return 1;
  }
  sdl_output.device = found_device;
  found_device = 0;
  if (VC_Init() != 0) {
    worker().post(close_job(sdl_output.device));
    worker().finish(portable::monotonic_ns() + exit_wait_ns);
    sdl_output.device = 0;
    return 1;
  }
  sdl_output.queue_bytes = queue_bytes_for_format();
  return 0;
}

void sdl_exit() {
  VC_Exit();
  SDL_AudioDeviceID device = sdl_output.device;
  if (sdl_output.reopening != nullptr) {
    const SDL_AudioDeviceID reopened = settle_opening(sdl_output.reopening);
    if (device == 0) device = reopened;
    sdl_output.reopening.reset();
  }
  worker().post(close_job(device));
  worker().finish(portable::monotonic_ns() + exit_wait_ns);
  sdl_output.device = 0;
  sdl_output.playing = false;
}

int sdl_reset() {
  sdl_exit();
  return sdl_init();
}

int sdl_play_start() {
  if (VC_PlayStart() != 0) return 1;
  sdl_output.playing = true;
  sdl_output.time.start();
  if (sdl_output.device != 0) {
    SDL_ClearQueuedAudio(sdl_output.device);
    SDL_PauseAudioDevice(sdl_output.device, 0);
  }
  return 0;
}

void sdl_play_stop() {
  VC_PlayStop();
  sdl_output.playing = false;
  // What is still queued would play on after the stop.
  if (sdl_output.device != 0) {
    SDL_PauseAudioDevice(sdl_output.device, 1);
    SDL_ClearQueuedAudio(sdl_output.device);
  }
}

// The device is gone: mix what real time owes and drop it, and try the
// device again now and then, on the worker.
void update_without_device() {
  sdl_output.time.mix_due();
  if (sdl_output.reopening != nullptr) {
    SDL_AudioDeviceID reopened = 0;
    {
      const std::lock_guard<std::mutex> hold(worker().results_lock());
      if (!sdl_output.reopening->ended) return;
      reopened = sdl_output.reopening->device;
    }
    sdl_output.reopening.reset();
    if (reopened != 0) {
      sdl_output.device = reopened;
      SDL_PauseAudioDevice(reopened, 0);
      return;
    }
  }
  const std::int64_t now = portable::monotonic_ns();
  if (now >= sdl_output.next_try_ns) {
    sdl_output.next_try_ns = now + reopen_interval_ns;
    sdl_output.reopening = std::make_shared<opening>();
    worker().post(open_job(sdl_output.reopening, 0));
  }
}

void sdl_update() {
  if (!sdl_output.playing) return;

  if (sdl_output.device != 0 && SDL_GetAudioDeviceStatus(sdl_output.device) == SDL_AUDIO_STOPPED) {
    // Lost: the music keeps time from here, and the device is closed and
    // opened again on the worker (a close joins SDL's thread).
    sdl_output.reopening = std::make_shared<opening>();
    worker().post(open_job(sdl_output.reopening, sdl_output.device));
    sdl_output.device = 0;
    sdl_output.time.start();
    sdl_output.next_try_ns = portable::monotonic_ns() + reopen_interval_ns;
  }
  if (sdl_output.device == 0) {
    update_without_device();
    return;
  }
  const Uint32 queued = SDL_GetQueuedAudioSize(sdl_output.device);
  if (queued >= sdl_output.queue_bytes) return;
  unsigned room = sdl_output.queue_bytes - static_cast<unsigned>(queued);
  if (room > mix_block.size()) room = static_cast<unsigned>(mix_block.size());
  room -= room % host::sound::frame_bytes();
  if (room == 0) return;
  const ULONG mixed = VC_WriteBytes(mix_block.data(), room);
  if (mixed > 0) SDL_QueueAudio(sdl_output.device, mix_block.data(), mixed);
}

}  // namespace

namespace host::sound {

bool sdl_audio_settled() { return !worker().running(); }

}  // namespace host::sound

MDRIVER trilldax_drv_sdl = host::sound::software_output("SDL audio", "sdl", sdl_is_present, sdl_init, sdl_exit,
                                                        sdl_reset, sdl_play_start, sdl_play_stop, sdl_update);
