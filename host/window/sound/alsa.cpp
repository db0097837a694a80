// The ALSA output, for machines without a sound server: libasound directly,
// on the library's software mixer, never blocking.
//
// The device ("default") is opened non-blocking with a buffer of about
// 10000 bytes (2500 frames). Each update asks how many frames the device can
// take (snd_pcm_avail_update), mixes exactly that many and writes them; after
// an underrun (a stall of the show longer than the buffer) the device is
// prepared again and refilled, so the sound stutters and goes on. Mixed frames
// that the device does not take at once (a short write) stay in the block and
// go first at the next update, so no part of the music is lost.
//
// Presence test: the device is really opened and closed again; any failure
// is a plain "not here". ALSA's own messages on stderr (a machine without a
// card gets several lines from its configuration) are silenced for the
// whole process: the console shows only the show's lines.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <vector>

#include "host/software_mixer.h"
#include "host/window/sound/outputs.h"

namespace {

constexpr const char* device_name = "default";

snd_pcm_t* the_pcm = nullptr;
std::vector<SBYTE> the_block;  // one buffer's worth of mixed sound
// The mixed frames of the_block the device has not taken yet: the_pending
// frames from frame the_pending_from on.
std::size_t the_pending_from = 0;
std::size_t the_pending = 0;

void quiet(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() { snd_lib_error_set_handler(quiet); }

snd_pcm_format_t pcm_format() {
  if (md_mode & DMODE_FLOAT) return SND_PCM_FORMAT_FLOAT;
  return (md_mode & DMODE_16BITS) ? SND_PCM_FORMAT_S16 : SND_PCM_FORMAT_U8;
}

BOOL alsa_is_present() {
  silence_alsa();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device_name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return 0;
  snd_pcm_close(pcm);
  return 1;
}

int alsa_init() {
  silence_alsa();
  const unsigned channels = (md_mode & DMODE_STEREO) ? 2 : 1;
  const unsigned frame = host::sound::frame_bytes();
  // The buffer's play time in microseconds: 10000 bytes' worth of frames.
  const unsigned latency_us =
      static_cast<unsigned>(1000000ull * (host::sound::buffer_bytes / frame) / md_mixfreq);
  if (snd_pcm_open(&the_pcm, device_name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 ||
      snd_pcm_set_params(the_pcm, pcm_format(), SND_PCM_ACCESS_RW_INTERLEAVED, channels, md_mixfreq, 1,
                         latency_us) < 0) {
    if (the_pcm != nullptr) snd_pcm_close(the_pcm);
    the_pcm = nullptr;
    MikMod_errno = MMERR_OPENING_AUDIO;
    return 1;
  }
  snd_pcm_uframes_t buffer_frames = 0;
  snd_pcm_uframes_t period_frames = 0;
  if (snd_pcm_get_params(the_pcm, &buffer_frames, &period_frames) < 0 || buffer_frames == 0) buffer_frames = 2500;
  the_block.assign(static_cast<std::size_t>(buffer_frames) * frame, 0);
  if (VC_Init() != 0) {
    snd_pcm_close(the_pcm);
    the_pcm = nullptr;
    return 1;
  }
  return 0;
}

void alsa_exit() {
  VC_Exit();
  if (the_pcm != nullptr) snd_pcm_close(the_pcm);
  the_pcm = nullptr;
  the_block = {};
  the_pending = 0;
}

int alsa_reset() {
  alsa_exit();
  return alsa_init();
}

int alsa_play_start() {
  if (the_pcm != nullptr) snd_pcm_prepare(the_pcm);
  the_pending = 0;
  return VC_PlayStart();
}

void alsa_play_stop() {
  VC_PlayStop();
  if (the_pcm != nullptr) snd_pcm_drop(the_pcm);
  the_pending = 0;
}

// Hands the device the pending frames as far as it takes them now. After an
// underrun or a suspend the device is recovered and the write tried once
// more; should that fail too, the pending frames are given up.
void write_pending() {
  const unsigned frame = host::sound::frame_bytes();
  bool retried = false;
  while (the_pending > 0) {
    const snd_pcm_sframes_t written =
        snd_pcm_writei(the_pcm, the_block.data() + the_pending_from * frame, the_pending);
    if (written == -EAGAIN || written == 0) return;  // full: the rest at the next update
    if (written < 0) {
      if (retried || snd_pcm_recover(the_pcm, static_cast<int>(written), 1) < 0) {
        the_pending = 0;
        return;
      }
      retried = true;
      continue;
    }
    the_pending_from += static_cast<std::size_t>(written);
    the_pending -= static_cast<std::size_t>(written);
  }
}

void alsa_update() {
  if (the_pcm == nullptr) return;
  write_pending();
  if (the_pending > 0) return;  // the device is still full
  snd_pcm_sframes_t room = snd_pcm_avail_update(the_pcm);
  if (room < 0) {
    // An underrun or a suspend: start again with a fresh buffer.
    if (snd_pcm_recover(the_pcm, static_cast<int>(room), 1) < 0) return;
    room = snd_pcm_avail_update(the_pcm);
    if (room < 0) return;
  }
  const unsigned frame = host::sound::frame_bytes();
  const auto capacity = static_cast<snd_pcm_sframes_t>(the_block.size() / frame);
  // Never mix more than the block holds, whatever the device reports.
  if (room > capacity) room = capacity;
  if (room == 0) return;
  const ULONG mixed = VC_WriteBytes(the_block.data(), static_cast<ULONG>(room) * frame);
  the_pending_from = 0;
  the_pending = mixed / frame;
  write_pending();
}

}  // namespace

MDRIVER trilldax_drv_alsa =
    host::sound::software_output("ALSA", "alsa", alsa_is_present, alsa_init, alsa_exit, alsa_reset,
                                 alsa_play_start, alsa_play_stop, alsa_update);
