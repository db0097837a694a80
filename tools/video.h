// The capture to a video file, through ffmpeg as a child process.
//
// ffmpeg is started with an argument vector (posix_spawn, no shell), so no
// name given on the command line can become part of a command. The frames go
// to it as raw 320 x 200 RGB on a pipe at the exact refresh rate 125875/1796,
// are enlarged nearest-neighbour to 1600 x 1200 (5 x 6 per pixel: each pixel
// 1.2 times as tall as wide and the whole exactly 4:3 with square pixels, so
// every player shows it crisp and in shape) and encoded as H.264 (libx264,
// yuv420p) into a video-only file in a private folder beside the output.
// When the show has ended, a second run puts that video and the capture's
// WAV into the output, copying the video and encoding the sound as AAC. Both
// files start at the first captured frame, so sound and pictures line up.
//
// ffmpeg's messages go to a log in the private folder; when a run fails, its
// exit status and the last lines of that log are what the error says. The
// private folder is removed at the end, on success and failure alike.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace capture {

// The first executable file of that name on PATH, or "" (a name with a slash
// is taken as it is).
std::string find_program(const std::string& name);

// Output names that ffmpeg can hold H.264 and AAC in: .mp4 .m4v .mov .mkv.
bool video_extension_known(const std::string& path);

struct video_encoder {
  std::string ffmpeg;
  std::string output;
  std::string folder;  // the private folder beside the output
  std::string video;   // the video-only intermediate in it
  std::string log;     // ffmpeg's messages
  pid_t pid = -1;      // the encoder while frames are sent
  int pipe = -1;       // its standard input
  bool failed = false;
  std::string error;   // one or more lines, set once on the first failure
};

// Makes the private folder and starts the encoder; false with enc.error set.
bool start_video(video_encoder& enc, const std::string& ffmpeg, const std::string& output);
// rgb: one 320 x 200 RGB frame. After a failure it does nothing.
void send_video_frame(video_encoder& enc, const std::uint8_t* rgb);
// Ends the encoder, then muxes its video with the WAV at wav into the output.
// false with enc.error set if either run failed.
bool finish_video(video_encoder& enc, const std::string& wav);
// Stops without an output (after a failure elsewhere): ends the encoder and
// removes the private folder.
void abandon_video(video_encoder& enc);

}  // namespace capture
