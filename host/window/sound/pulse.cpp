// The PulseAudio output (PipeWire desktops speak the same protocol), on the
// library's software mixer, in the show's own thread and never blocking.
//
// The connection runs on a pa_mainloop that only this file iterates, and only
// without waiting, or waiting at most until a deadline: libpulse starts no
// thread of its own. Each update first dispatches what the server has sent,
// then asks how many bytes the stream can take (pa_stream_writable_size),
// mixes exactly that many and hands them over. The server's buffer (tlength)
// is 10000 bytes, about 56.7 ms, so one update per frame keeps it fed with no
// wait at all.
//
// Presence test (outputs.h): a connection to a server and a playing stream
// on it, given at most connect_limit_ns and no more than the choice has left;
// kept for Init. Where there is no server it fails at once, and libpulse is
// told never to start one; a server that does not answer in time (stopped,
// or far away), refuses the connection or has no sink to play into is noted
// as unusable, and the choice goes on to the next output.
//
// Should the server go away during the show (it ended, or it restarts), the
// music keeps time with the show as on the silent output (mixed for real
// time and dropped), and the output connects again: at once, then every
// retry_interval_ns, each try made of the same non-blocking steps on the same
// loop-without-waiting, so that the show's thread never waits for a server
// that is starting or stalled; a try that has not reached a playing stream
// within connect_limit_ns is dropped for the next. Once the stream plays
// again, the music goes on there.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"
#include "portable/clock.h"
#include "portable/close_requests.h"

namespace {

// Long enough for a busy server, short enough to leave the choice's other
// outputs their turn.
constexpr std::int64_t connect_limit_ns = 1'500'000'000;
// Between two tries to connect again after the server went away: the music
// is back within about this much of the server's return.
constexpr std::int64_t retry_interval_ns = 200'000'000;
// The longest one wait for the server during the presence test, so that a
// close request is seen at once.
constexpr std::int64_t poll_slice_ns = 20'000'000;

struct connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
};

// The presence test's connection, playing, until Init takes it.
connection found;
// The output's own connection, from Init to Exit.
connection playback;

// While the server is away: the music kept in time, and the try to connect
// again (playback's loop and context, then its stream, once the context is
// ready).
struct reconnecting {
  bool lost = false;
  bool trying = false;
  std::int64_t try_began_ns = 0;
  std::int64_t next_try_ns = 0;
  host::sound::real_time_mixer time;
};
reconnecting reconnect;
bool playing = false;

// How a wait for the server ended.
enum class waited { done, failed, out_of_time };

// Runs the loop until done() says so, the deadline has passed or the choice
// is over (a close request); every poll is bounded, so this returns by then
// whatever the peer does. done() returns 1 for success, -1 for failure, 0 to
// keep waiting.
template <typename Check>
waited run_until(pa_mainloop* loop, std::int64_t deadline_ns, Check done) {
  for (;;) {
    const int state = done();
    if (state != 0) return state > 0 ? waited::done : waited::failed;
    const std::int64_t now = portable::monotonic_ns();
    if (now >= deadline_ns || host::sound::choice_over()) return waited::out_of_time;
    const std::int64_t slice = std::min(deadline_ns - now, poll_slice_ns);
    if (pa_mainloop_prepare(loop, static_cast<int>(slice / 1000)) < 0) return waited::failed;
    if (pa_mainloop_poll(loop) < 0) return waited::failed;
    if (pa_mainloop_dispatch(loop) < 0) return waited::failed;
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

// The first steps of a connection, none of which waits for the server. false
// at once where no server listens.
bool begin_connect(connection& c) {
  c.loop = pa_mainloop_new();
  if (c.loop == nullptr) return false;
  c.context = pa_context_new(pa_mainloop_get_api(c.loop), "Trilldax");
  if (c.context == nullptr) return false;
  return pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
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

// The server is there but cannot play: noted for the choice's line.
void note_unusable_server(const std::string& why) {
  host::sound::choice().pulse_server_unusable = true;
  host::sound::note_unusable("the PulseAudio server " + why);
}

// A connection with a playing stream into c, within limit_ns and the
// choice's time; on failure nothing is left open, and a server that was
// there is noted (not after a close request: the show is ending).
bool open_connection(connection& c, std::int64_t limit_ns) {
  const std::int64_t deadline = std::min(portable::monotonic_ns() + limit_ns, host::sound::choice().deadline_ns);
  if (!begin_connect(c)) {
    disconnect(c);  // no server listens: no sound here, nothing to say
    return false;
  }
  const waited connected = run_until(c.loop, deadline, [&c] {
    const pa_context_state_t s = pa_context_get_state(c.context);
    if (s == PA_CONTEXT_READY) return 1;
    return PA_CONTEXT_IS_GOOD(s) ? 0 : -1;
  });
  waited streaming = waited::failed;
  if (connected == waited::done && begin_stream(c)) {
    streaming = run_until(c.loop, deadline, [&c] {
      const pa_stream_state_t s = pa_stream_get_state(c.stream);
      if (s == PA_STREAM_READY) return 1;
      return PA_STREAM_IS_GOOD(s) ? 0 : -1;
    });
  }
  if (streaming == waited::done) return true;
  const int error = pa_context_errno(c.context);
  disconnect(c);
  if (portable::close_requested()) return false;
  if (connected == waited::out_of_time || streaming == waited::out_of_time) {
    note_unusable_server("did not answer within " + host::sound::seconds_text(limit_ns));
  } else if (connected != waited::done) {
    // Refused: the socket is left from a server that has gone.
    if (error != PA_ERR_CONNECTIONREFUSED)
      note_unusable_server(std::string("refused the connection: ") + pa_strerror(error));
  } else if (error == PA_ERR_NOENTITY) {
    note_unusable_server("has no sink to play into");
  } else {
    note_unusable_server(std::string("refused the stream: ") + pa_strerror(error));
  }
  return false;
}

BOOL pulse_is_present() {
  disconnect(found);
  return open_connection(found, connect_limit_ns) ? 1 : 0;
}

bool stream_ready() {
  return playback.context != nullptr && pa_context_get_state(playback.context) == PA_CONTEXT_READY &&
         playback.stream != nullptr && pa_stream_get_state(playback.stream) == PA_STREAM_READY;
}

// The server went away: give up the connection, keep time from now, and try
// again at once.
void lose_server() {
  disconnect(playback);
  reconnect.lost = true;
  reconnect.trying = false;
  reconnect.next_try_ns = portable::monotonic_ns();
  reconnect.time.start();
}

// Init takes the presence test's connection (a Reset, which has none, makes
// one). Where it went bad meanwhile, the output starts as if the server had
// gone during the show: it keeps time and connects again. Only the mixer
// itself can fail here.
int pulse_init() {
  reconnect = reconnecting{};
  playing = false;
  if (VC_Init() != 0) return 1;
  if (found.stream == nullptr) pulse_is_present();
  playback = found;
  found = connection{};
  if (!stream_ready()) lose_server();
  return 0;
}

void pulse_exit() {
  disconnect(playback);
  disconnect(found);
  reconnect = reconnecting{};
  playing = false;
  VC_Exit();
}

int pulse_reset() {
  pulse_exit();
  return pulse_init();
}

int pulse_play_start() {
  playing = true;
  reconnect.time.start();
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

// Takes in what the server has sent, without waiting for more.
void dispatch() {
  while (pa_mainloop_iterate(playback.loop, 0, nullptr) > 0) {
  }
}

// One step of connecting again, never waiting; true once the stream plays.
bool reconnect_step(std::int64_t now) {
  if (!reconnect.trying) {
    if (now < reconnect.next_try_ns) return false;
    reconnect.trying = true;
    reconnect.try_began_ns = now;
    if (!begin_connect(playback)) {
      disconnect(playback);
      reconnect.trying = false;
      reconnect.next_try_ns = now + retry_interval_ns;
      return false;
    }
  }
  dispatch();
  const pa_context_state_t cs = pa_context_get_state(playback.context);
  bool failed = !PA_CONTEXT_IS_GOOD(cs) || now - reconnect.try_began_ns > connect_limit_ns;
  if (!failed && cs == PA_CONTEXT_READY && playback.stream == nullptr) {
    failed = !begin_stream(playback);
    if (!failed) dispatch();
  }
  if (!failed && playback.stream != nullptr) {
    const pa_stream_state_t ss = pa_stream_get_state(playback.stream);
    if (ss == PA_STREAM_READY) {
      reconnect = reconnecting{};
      return true;
    }
    failed = !PA_STREAM_IS_GOOD(ss);
  }
  if (failed) {
    disconnect(playback);
    reconnect.trying = false;
    reconnect.next_try_ns = now + retry_interval_ns;
  }
  return false;
}

void pulse_update() {
  if (!playing) return;
  if (!reconnect.lost) {
    dispatch();
    if (!stream_ready()) lose_server();
  }
  if (reconnect.lost && !reconnect_step(portable::monotonic_ns())) {
    reconnect.time.mix_due();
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
