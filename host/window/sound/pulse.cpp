// The PulseAudio output (PipeWire desktops speak the same protocol), on the
// library's software mixer, in the show's own thread and never blocking.
//
// The connection runs on a pa_mainloop that only this file iterates, and only
// without waiting: libpulse starts no thread of its own. Each update first
// dispatches what the server has sent, then asks how many bytes the stream
// can take (pa_stream_writable_size), mixes exactly that many and hands them
// over. The server's buffer (tlength) is 10000 bytes, about 56.7 ms, so one
// update per frame keeps it fed with no wait at all.
//
// Presence test: a real connection to a server, given at most connect_limit
// to become ready; where there is no server it fails at once, and libpulse
// is told never to start one. Init connects again and opens the stream; if
// the server is there but refuses the stream, Init fails with "Could not
// open sound device".
//
// Should the server go away during the show (it ended, or it restarts), the
// music keeps time with the show as on the silent output (mixed for real
// time and dropped), and the output connects again: at once, then every
// retry_interval, each try made of the same non-blocking steps on the same
// loop-without-waiting, so that the show's thread never waits for a server
// that is starting or stalled; a try that has not reached a playing stream
// within connect_limit is dropped for the next. Once the stream plays again,
// the music goes on there.
#include <pulse/pulseaudio.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"

namespace {

// Long enough for a busy server, short enough that a silent host answering
// nothing cannot hold up the start by more than a moment.
constexpr pa_usec_t connect_limit = 1500 * PA_USEC_PER_MSEC;
// Between two tries to connect again after the server went away: the music
// is back within about this much of the server's return.
constexpr pa_usec_t retry_interval = 200 * PA_USEC_PER_MSEC;

struct connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
};

// The output's own connection, from Init to Exit.
connection playback;

// While the server is away: the music's pacing by real time, and the try to
// connect again (playback's loop and context, then its stream, once the
// context is ready).
struct reconnecting {
  bool lost = false;
  bool trying = false;
  pa_usec_t try_began = 0;
  pa_usec_t next_try = 0;
  host::sound::real_time_pacing pacing;
};
reconnecting away;
bool playing = false;

pa_usec_t now_usec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<pa_usec_t>(ts.tv_sec) * PA_USEC_PER_SEC + static_cast<pa_usec_t>(ts.tv_nsec) / 1000;
}

// Runs the loop until done() says so or the limit has passed; every poll is
// bounded by the time left, so this returns by the limit whatever the peer
// does. done() returns 1 for success, -1 for failure, 0 to keep waiting.
template <typename Check>
bool run_until(pa_mainloop* loop, Check done) {
  const pa_usec_t deadline = now_usec() + connect_limit;
  for (;;) {
    const int state = done();
    if (state != 0) return state > 0;
    const pa_usec_t now = now_usec();
    if (now >= deadline) return false;
    if (pa_mainloop_prepare(loop, static_cast<int>(deadline - now)) < 0) return false;
    if (pa_mainloop_poll(loop) < 0) return false;
    if (pa_mainloop_dispatch(loop) < 0) return false;
  }
}

void disconnect(connection& c) {
  if (c.stream != nullptr) {
    pa_stream_disconnect(c.stream);
    pa_stream_unref(c.stream);
  }
  if (c.context != nullptr) {
    pa_context_disconnect(c.context);
    pa_context_unref(c.context);
  }
  if (c.loop != nullptr) pa_mainloop_free(c.loop);
  c = connection{};
}

// The first steps of a connection, none of which waits for the server.
bool begin_connect(connection& c) {
  c.loop = pa_mainloop_new();
  if (c.loop == nullptr) return false;
  c.context = pa_context_new(pa_mainloop_get_api(c.loop), "Trilldax");
  if (c.context == nullptr) return false;
  return pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

bool connect(connection& c) {
  if (!begin_connect(c)) return false;
  return run_until(c.loop, [&c] {
    const pa_context_state_t s = pa_context_get_state(c.context);
    if (s == PA_CONTEXT_READY) return 1;
    return PA_CONTEXT_IS_GOOD(s) ? 0 : -1;
  });
}

// The stream asked for, without waiting for the server's answer.
bool begin_stream(connection& c) {
  pa_sample_spec format{};
  format.format = (md_mode & DMODE_FLOAT) ? PA_SAMPLE_FLOAT32NE : (md_mode & DMODE_16BITS) ? PA_SAMPLE_S16NE : PA_SAMPLE_U8;
  format.rate = md_mixfreq;
  format.channels = (md_mode & DMODE_STEREO) ? 2 : 1;
  c.stream = pa_stream_new(c.context, "Trilldax music", &format, nullptr);
  if (c.stream == nullptr) return false;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = host::sound::buffer_bytes;
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return pa_stream_connect_playback(c.stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) >= 0;
}

bool open_stream(connection& c) {
  if (!begin_stream(c)) return false;
  return run_until(c.loop, [&c] {
    const pa_stream_state_t s = pa_stream_get_state(c.stream);
    if (s == PA_STREAM_READY) return 1;
    return PA_STREAM_IS_GOOD(s) ? 0 : -1;
  });
}

BOOL pulse_is_present() {
  connection probe;
  const bool found = connect(probe);
  disconnect(probe);
  return found ? 1 : 0;
}

int pulse_init() {
  away = reconnecting{};
  playing = false;
  if (VC_Init() != 0) return 1;
  if (!connect(playback) || !open_stream(playback)) {
    disconnect(playback);
    VC_Exit();
    MikMod_errno = MMERR_OPENING_AUDIO;
    return 1;
  }
  return 0;
}

void pulse_exit() {
  disconnect(playback);
  away = reconnecting{};
  playing = false;
  VC_Exit();
}

int pulse_reset() {
  pulse_exit();
  return pulse_init();
}

int pulse_play_start() {
  playing = true;
  away.pacing = host::sound::real_time_pacing{now_usec() * 1000, 0};
  return VC_PlayStart();
}

void pulse_play_stop() {
  VC_PlayStop();
  playing = false;
  // What the server still holds would play on after the stop. A flush that
  // libpulse refuses (a connection that went bad, or one inherited across a
  // fork) returns no operation: then there is nothing to flush or release.
  if (playback.stream == nullptr || pa_stream_get_state(playback.stream) != PA_STREAM_READY) return;
  if (pa_operation* flush = pa_stream_flush(playback.stream, nullptr, nullptr); flush != nullptr)
    pa_operation_unref(flush);
}

bool stream_ready() {
  return playback.context != nullptr && pa_context_get_state(playback.context) == PA_CONTEXT_READY &&
         playback.stream != nullptr && pa_stream_get_state(playback.stream) == PA_STREAM_READY;
}

// Takes in what the server has sent, without waiting for more.
void dispatch() {
  while (pa_mainloop_iterate(playback.loop, 0, nullptr) > 0) {
  }
}

// The server went away: give up the connection, keep time from now, and try
// again at once.
void lose_server(pa_usec_t now) {
  disconnect(playback);
  away.lost = true;
  away.trying = false;
  away.next_try = now;
  away.pacing = host::sound::real_time_pacing{now * 1000, 0};
}

// One step of connecting again, never waiting; true once the stream plays.
bool reconnect_step(pa_usec_t now) {
  if (!away.trying) {
    if (now < away.next_try) return false;
    away.trying = true;
    away.try_began = now;
    if (!begin_connect(playback)) {
      disconnect(playback);
      away.trying = false;
      away.next_try = now + retry_interval;
      return false;
    }
  }
  dispatch();
  const pa_context_state_t cs = pa_context_get_state(playback.context);
  bool failed = !PA_CONTEXT_IS_GOOD(cs) || now - away.try_began > connect_limit;
  if (!failed && cs == PA_CONTEXT_READY && playback.stream == nullptr) {
    failed = !begin_stream(playback);
    if (!failed) dispatch();
  }
  if (!failed && playback.stream != nullptr) {
    const pa_stream_state_t ss = pa_stream_get_state(playback.stream);
    if (ss == PA_STREAM_READY) {
      away = reconnecting{};
      return true;
    }
    failed = !PA_STREAM_IS_GOOD(ss);
  }
  if (failed) {
    disconnect(playback);
    away.trying = false;
    away.next_try = now + retry_interval;
  }
  return false;
}

// Without a server: the music keeps time, mixed for real time and dropped.
void mix_for_real_time(pa_usec_t now) {
  static SBYTE scratch[host::sound::buffer_bytes];
  const unsigned frame = host::sound::frame_bytes();
  const std::uint64_t due = host::sound::frames_due(away.pacing, now * 1000, md_mixfreq, sizeof scratch / frame);
  if (due > 0) VC_WriteBytes(scratch, static_cast<ULONG>(due * frame));
}

void pulse_update() {
  if (!playing) return;
  const pa_usec_t now = now_usec();
  if (!away.lost) {
    if (playback.loop == nullptr) return;
    dispatch();
    if (!stream_ready()) lose_server(now);
  }
  if (away.lost && !reconnect_step(now)) {
    mix_for_real_time(now);
    return;
  }
  std::size_t room = pa_stream_writable_size(playback.stream);
  const std::size_t frame = host::sound::frame_bytes();
  // A stream that failed reports (size_t)-1; never trust more than the
  // buffer we asked for.
  if (room == static_cast<std::size_t>(-1) || room > host::sound::buffer_bytes) room = host::sound::buffer_bytes;
  room -= room % frame;
  while (room > 0) {
    void* block = nullptr;
    std::size_t size = room;
    if (pa_stream_begin_write(playback.stream, &block, &size) < 0 || block == nullptr) return;
    size -= size % frame;
    if (size == 0) {
      pa_stream_cancel_write(playback.stream);
      return;
    }
    const std::size_t mixed = VC_WriteBytes(static_cast<SBYTE*>(block), static_cast<ULONG>(size));
    if (mixed == 0) {
      pa_stream_cancel_write(playback.stream);
      return;
    }
    if (pa_stream_write(playback.stream, block, mixed, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    room -= mixed;
  }
  // Send what was written now rather than at the next update.
  dispatch();
}

}  // namespace

MDRIVER trilldax_drv_pulse =
    host::sound::software_output("PulseAudio", "pulse", pulse_is_present, pulse_init, pulse_exit, pulse_reset,
                                 pulse_play_start, pulse_play_stop, pulse_update);
