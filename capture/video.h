// The capture to a video file, through ffmpeg as child processes.
//
// The picture. The frames go to the encoders as 320 x 200 RGB at the exact
// refresh rate 125875/1796 and are enlarged there to the stored size. By
// default that is 1280 x 1200: each source pixel an even 4 x 6 block, so the
// 4:2:0 chroma grid (one colour sample for each 2 x 2 pixels) never shares a
// sample between two source pixels and colour edges stay clean, with a sample
// aspect ratio of 5:4 so that players show it 1600 x 1200, in the 4:3 shape.
// --video-size WxH chooses another size:
//   - W a multiple of 320 and H of 200: each source pixel a W/320 x H/200
//     block, with the sample aspect ratio that makes the whole 4:3
//     (1600x1200 gives 5 x 6 blocks of square pixels, 640x400 2 x 2 blocks);
//   - otherwise square pixels: the picture fills the largest 4:3 rectangle,
//     centred on black, enlarged as the window does it (to a whole multiple,
//     nearest neighbour, then smoothly down, so that only the pixels that
//     straddle a boundary are blends and no row or column is thicker).
// W and H are even, 64 to 8192. --video-chroma 444 keeps a colour sample for
// every pixel (see video_format).
//
// The colours: converted with the BT.709 matrix to limited range (16-235) and
// tagged so in the stream and the container (matrix, primaries and transfer
// BT.709, limited range), so that players that read the tags and players that
// assume BT.709 for HD both show the show's colours.
//
// The stream: H.264 (libx264, High profile 4:2:0, which browsers play)
// without B-frames, so that every frame's time is simply n refreshes, and a
// key frame every key_frame_interval frames (one a second) across the whole
// video. It is encoded in segments by several encoders at once
// (encoder_lanes.h), each segment a whole number of key-frame intervals, so
// the key frames stay regular across the joins. The sound goes as it is mixed
// to one more ffmpeg, which encodes it as AAC alongside. When the show has
// ended, one last run of ffmpeg joins the segments and the sound, copying
// both, every frame at exactly n refreshes. The pictures and the sound both
// start at the first captured frame.
//
// Whole or not there: the segments, the sound and the joined file are all
// made in a private folder beside the output. The join fails on any segment
// it cannot read (ffmpeg's concat reader would skip it), the joined file's
// frames are then counted against the frames sent to the encoders, and only
// a file that holds them all, with its sound, is renamed to the output's
// name. A failure at any step leaves any earlier file of that name as it was.
// ffmpeg's messages are read into memory as they come (capture/spawn.h); when a
// run fails, its exit status and its last lines are what the error says. The
// private folder is removed at the end, on success and failure alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/output.h"
#include "capture/spawn.h"

namespace capture {

struct encoder_lanes;

inline constexpr std::uint64_t key_frame_interval = 70;  // 0.9988 s
// --video-size upload: square pixels, each source pixel a 10 x 12 block,
// exactly 4:3, the smallest even blocks of that shape, so that no colour
// sample of 4:2:0 straddles two pixels.
inline constexpr int upload_width = 3200;
inline constexpr int upload_height = 2400;

// The stored size of the video's pictures, and their chroma: 4:2:0 (a colour
// sample for each 2 x 2 pixels, what every player plays) or full, 4:4:4
// (High 4:4:4 Predictive: colour edges as sharp as the show's in the players
// that take it, such as ffmpeg's, mpv and VLC, but not browsers). A lossless
// master keeps every pixel in RGB. rate: frames a second, or 0 for the
// show's own 125875/1796.
struct video_format {
  int width = 1280;
  int height = 1200;
  bool full_chroma = false;
  bool lossless = false;
  int rate = 0;
};

// "WxH", or "upload", as --video-size takes it into format; false with why
// set ("must be ...").
bool parse_video_size(const std::string& text, video_format& format, std::string& why);
// Whether each source pixel is a whole block (W a multiple of 320, H of 200).
bool whole_blocks(const video_format& format);

// The kind of video a file name asks for: the MP4/QuickTime family (.mp4
// .m4v .mov) holds H.264 and AAC and keeps the refresh rate exact (time in
// 1/125875 s); Matroska (.mkv) the lossless master, H.264 RGB at quantiser 0
// and FLAC, each frame's time rounded to the millisecond, which cannot hold
// 1796/125875 s.
enum class video_kind { unknown, h264, lossless };
video_kind video_kind_of(const std::string& path);

// Whether ffmpeg and ffprobe are there and start: "" or the rest of a line
// that begins "--video " ("needs ffmpeg and ffprobe, and ...").
std::string check_ffmpeg();

// The memory one encoder lane takes at most, beside the capture's own (its
// encoder, the frames waiting for it and its pipe), by the model of
// docs/capture.md.
std::uint64_t lane_memory(const video_format& format);
// About the bytes of a video of that many frames (pictures and sound).
std::uint64_t video_bytes_expected(const video_format& format, std::uint64_t frames);

struct video_encoder {
  std::string output;  // the file it becomes (see output_target)
  std::string folder;  // the private folder beside the output
  video_format format;
  std::shared_ptr<encoder_lanes> lanes;
  std::uint64_t frames_in = 0;  // frames of the capture handed in
  // The sound encoder, fed from the show's thread alone.
  child sound;
  int sound_pipe = -1;
  std::string sound_file, sound_error;
  bool sound_late = false;
  bool failed = false;
  bool late = false;  // a stop's deadline passed before the encoders were done
  std::string error;  // one or more lines, set on the first failure
};

// Makes the private folder and starts the sound encoder, with `lanes`
// encoders for the pictures; false with enc.error set.
bool start_video(video_encoder& enc, const std::string& output, const video_format& format, unsigned lanes);
// frame: 64000 indices, dac: 768. After a failure it does nothing; a failure
// of an encoder shows in enc.failed at a later call.
void send_video_frame(video_encoder& enc, const std::uint8_t* frame, const std::uint8_t* dac);
// samples: count sample frames of 44100 Hz 16-bit stereo, native byte order.
// May wait while the sound encoder catches up; a failure shows in enc.failed.
void send_video_sound(video_encoder& enc, const std::int16_t* samples, std::size_t count);
// Ends the encoders, then joins their segments and the sound, checks the
// result and puts it in place as the output. false with enc.error set if any
// step failed, or with enc.late when a stop's deadline came first; the output
// is then as it was before.
bool finish_video(video_encoder& enc);
// Stops without an output: ends the encoders at once and removes the private
// folder.
void abandon_video(video_encoder& enc);

// The video as an output (video_output in video.cpp): started, or null with
// error set.
output_ptr make_video_output(const std::string& path, const video_format& format, unsigned lanes, std::string& error);

}  // namespace capture
