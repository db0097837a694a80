// The capture to a video file, through ffmpeg as child processes.
//
// ffmpeg is started with an argument vector (posix_spawn, no shell), so no
// name given on the command line can become part of a command. The frames go
// to it as raw 320 x 200 RGB on a pipe at the exact refresh rate 125875/1796,
// are enlarged nearest-neighbour to 1600 x 1200 (5 x 6 per pixel: each pixel
// 1.2 times as tall as wide and the whole exactly 4:3 with square pixels, so
// every player shows it crisp and in shape) and encoded as H.264 (libx264,
// yuv420p) without B-frames, so that every frame's time is simply n
// refreshes.
//
// One libx264 keeps about two and a half cores busy, far from what the
// capture can feed, so the video is encoded in segments of segment_frames
// frames by several encoders at once, each fed by a thread of its own from a
// queue of the captured frames (indices and DAC, 64768 bytes each). At most
// encoders x segment_frames frames wait in memory; when the queues are full
// the show waits. Each segment starts with a key frame, so the segments join
// without a seam. The sound goes as it is mixed to one more ffmpeg, which
// encodes it as AAC alongside. When the show has ended, one last run of
// ffmpeg joins the segments and the sound, copying both. The pictures and
// the sound both start at the first captured frame.
//
// ffmpeg's messages go to logs in a private folder beside the output; when a
// run fails, its exit status and the last lines of its log are what the error
// says. The private folder is removed at the end, on success and failure
// alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace capture {

// The first executable file of that name on PATH, or "" (a name with a slash
// is taken as it is).
std::string find_program(const std::string& name);

// Output names of the MP4/QuickTime family, which hold H.264 and AAC and keep
// the refresh rate exact (time in 1/125875 s): .mp4 .m4v .mov. Matroska counts
// time in milliseconds, which cannot hold 1796/125875 s.
bool video_extension_known(const std::string& path);

struct encoder_pool;  // the segment encoders and their queues (video.cpp)

struct video_encoder {
  std::string ffmpeg;
  std::string output;
  std::string folder;  // the private folder beside the output
  std::shared_ptr<encoder_pool> pool;
  bool failed = false;
  std::string error;  // one or more lines, set on the first failure
};

// Makes the private folder; false with enc.error set.
bool start_video(video_encoder& enc, const std::string& ffmpeg, const std::string& output);
// frame: 64000 indices, dac: 768. After a failure it does nothing; a failure
// of an encoder shows in enc.failed at a later call.
void send_video_frame(video_encoder& enc, const std::uint8_t* frame, const std::uint8_t* dac);
// samples: count sample frames of 44100 Hz 16-bit stereo, native byte order.
// May wait while the sound encoder catches up; a failure shows in enc.failed.
void send_video_sound(video_encoder& enc, const std::int16_t* samples, std::size_t count);
// Ends the encoders, then joins their segments and the sound into the
// output. false with enc.error set if any run failed.
bool finish_video(video_encoder& enc);
// Stops without an output (after a failure elsewhere): ends the encoders and
// removes the private folder.
void abandon_video(video_encoder& enc);

}  // namespace capture
