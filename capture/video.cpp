#include "capture/video.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>
#include <vector>

#include "display/vga.h"
#include "portable/files.h"
#include "portable/process.h"
#include "capture/encoder_lanes.h"
#include "capture/frame_files.h"
#include "capture/output_file.h"
#include "capture/spawn.h"
#include "capture/write_all.h"

namespace capture {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t shown_log_lines = 6;
constexpr int min_side = 64;
constexpr int max_side = 8192;
// One key-frame interval a segment: the least a lane keeps waiting in memory.
constexpr std::uint64_t segment_frames = key_frame_interval;

// ffmpeg, saying nothing but its errors, with these arguments.
std::vector<std::string> ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

std::string text(int a, char sep, int b) { return std::to_string(a) + sep + std::to_string(b); }

const char* pixel_format(const video_format& format) { return format.full_chroma ? "yuv444p" : "yuv420p"; }

// The filters that turn the 320 x 200 RGB frame into the stored picture in
// BT.709 limited range (see the header for the two kinds of size). The
// pictures carry all four colour tags themselves: FFmpeg 7 takes the
// encoder's tags from the pictures, and the scaler sets only the matrix and
// the range (FFmpeg 5 takes them from the encoder's options below).
std::string picture_filter(const video_format& format) {
  const int w = format.width, h = format.height;
  const std::string to_yuv = "out_color_matrix=bt709:out_range=tv";
  const std::string tags = ",setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";
  if (w % display::screen_width == 0 && h % display::screen_height == 0) {
    // Whole blocks: nearest neighbour straight to the stored size, and the
    // sample aspect ratio that makes it 4:3 (width x sar : height = 4 : 3).
    const int sar_w = 4 * h, sar_h = 3 * w, d = std::gcd(sar_w, sar_h);
    return "scale=" + text(w, ':', h) + ":flags=neighbor:" + to_yuv + ",setsar=" + text(sar_w / d, '/', sar_h / d) +
           tags;
  }
  // The largest 4:3 rectangle, its sides rounded to the nearest pixel.
  int pw = w, ph = (w * 3 + 2) / 4;
  if (ph > h) {
    ph = h;
    pw = std::min((h * 4 + 1) / 3, w);
  }
  const int up_w = (pw + display::screen_width - 1) / display::screen_width * display::screen_width;
  const int up_h = (ph + display::screen_height - 1) / display::screen_height * display::screen_height;
  return "scale=" + text(up_w, ':', up_h) + ":flags=neighbor,scale=" + text(pw, ':', ph) + ":flags=area,pad=" +
         text(w, ':', h) + ":" + text((w - pw) / 2, ':', (h - ph) / 2) + ":black,scale=" + to_yuv +
         ",format=" + pixel_format(format) + ",setsar=1" + tags;
}

// A lane's encoder, up to its output pattern.
std::vector<std::string> segment_encoder(const video_format& format) {
  // The segment muxer cuts at the first key frame at or after each multiple
  // of this time, given in whole microseconds, rounded down so that the cut
  // falls on the key frame that starts each segment.
  const long long us = static_cast<long long>(segment_frames) * display::ticks_per_refresh * 1000000 /
                       display::ticks_per_second;
  char segment_time[32];
  std::snprintf(segment_time, sizeof segment_time, "%lld.%06lld", us / 1000000, us % 1000000);
  const std::string rate =
      std::to_string(display::ticks_per_second) + "/" + std::to_string(display::ticks_per_refresh);
  const std::string interval = std::to_string(key_frame_interval);
  return ffmpeg({"-f", "rawvideo", "-pixel_format", "rgb24",
                 "-video_size", text(display::screen_width, 'x', display::screen_height), "-framerate", rate,
                 "-i", "pipe:0", "-filter_threads", "1", "-vf", picture_filter(format),
                 // One thread: an encoder to a core wastes least to threading.
                 "-c:v", "libx264", "-preset", "superfast", "-crf", "20", "-bf", "0", "-threads", "1",
                 "-g", interval, "-keyint_min", interval, "-sc_threshold", "0",
                 "-pix_fmt", pixel_format(format),
                 "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
                 "-f", "segment", "-segment_format", "mp4", "-segment_time", segment_time, "-reset_timestamps", "1"});
}

std::vector<std::string> sound_encoder(const std::string& file) {
  const char* order = std::endian::native == std::endian::little ? "s16le" : "s16be";
  return ffmpeg({"-f", order, "-ar", "44100", "-ac", "2", "-i", "pipe:0", "-c:a", "aac", "-b:a", "192k", "-y",
                 "file:" + file});
}

// -xerror: the concat reader only warns of a segment it cannot open or read
// and goes on without it; the join must fail instead.
std::vector<std::string> join(const std::string& list, const std::string& sound, const std::string& output) {
  const std::string step = std::to_string(display::ticks_per_refresh);
  return ffmpeg({"-xerror", "-f", "concat", "-i", "file:" + list, "-i", "file:" + sound,
                 "-map", "0:v:0", "-map", "1:a:0", "-c", "copy",
                 // The join's own durations are rounded; frame n is at n refreshes exactly.
                 "-bsf:v", "setts=pts=N*" + step + ":dts=N*" + step,
                 "-video_track_timescale", std::to_string(display::ticks_per_second), "-movflags", "+faststart",
                 "-y", "file:" + output});
}

// The packets of each stream of a file, counted by reading it through: one
// line "video,N" or "audio,N" a stream.
std::vector<std::string> count_packets(const std::string& file) {
  return {"ffprobe", "-hide_banner", "-v", "error", "-count_packets", "-show_entries",
          "stream=codec_type,nb_read_packets", "-of", "csv=p=0", "file:" + file};
}

std::string extension_of(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void fail(video_encoder& enc, std::string error) {
  if (enc.failed) return;
  enc.failed = true;
  enc.error = std::move(error);
}

void remove_folder(video_encoder& enc) {
  if (enc.folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(enc.folder, ignored);
  enc.folder.clear();
}

// No more sound: ends the sound encoder and waits for it. Its error or "".
std::string end_sound(video_encoder& enc) {
  if (enc.sound_pipe >= 0) portable::close_file(enc.sound_pipe);
  enc.sound_pipe = -1;
  if (enc.sound.pid != portable::no_process) {
    const int status = finish_child(enc.sound);
    if (status != 0)
      enc.sound_error = "the sound encoder (ffmpeg) " + describe(status) +
                        last_lines(enc.sound, shown_log_lines, "ffmpeg");
  }
  return enc.sound_error;
}

// Runs a program to its end: "" when it ends with status 0, otherwise
// "WHAT " + how it ended + its last lines. The child is left for its lines.
std::string run_to_end(const std::vector<std::string>& args, const std::string& what, child& run) {
  std::string error;
  run = start_child(args, -1, error);
  if (run.pid == portable::no_process) return error;
  const int status = finish_child(run);
  if (status == 0) return {};
  return what + " " + describe(status) + last_lines(run, shown_log_lines, args[0]);
}

// Whether the joined file holds every frame sent and a sound stream: "" or why not.
std::string check_joined(const std::string& file, std::uint64_t frames) {
  child probe;
  if (std::string error = run_to_end(count_packets(file), "ffprobe, reading the joined video,", probe);
      !error.empty())
    return error;
  std::uint64_t video = 0;
  bool sound = false;
  for (const std::string& line : kept_lines(probe)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::uint64_t count = 0;
    const char* first = line.data() + comma + 1;
    const char* last = line.data() + line.size();
    if (std::from_chars(first, last, count).ec != std::errc()) continue;
    if (line.compare(0, comma, "video") == 0) video += count;
    if (line.compare(0, comma, "audio") == 0) sound = sound || count > 0;
  }
  if (video != frames)
    return "the joined video holds " + std::to_string(video) + " frames, not the " + std::to_string(frames) +
           " sent to its encoders";
  if (!sound) return "the joined video holds no sound";
  return {};
}

// Ends every encoder: the first failed lane's error, then the sound's, or "".
std::string end_encoders(video_encoder& enc) {
  const std::string pictures = enc.lanes ? end_lanes(*enc.lanes) : std::string();
  const std::string sound = end_sound(enc);
  return pictures.empty() ? sound : pictures;
}

}  // namespace

bool parse_video_size(const std::string& given, video_format& format, std::string& why) {
  video_format size = format;
  const char* p = given.data();
  const char* end = p + given.size();
  auto [after_w, ew] = std::from_chars(p, end, size.width);
  bool ok = ew == std::errc() && after_w < end && (*after_w == 'x' || *after_w == 'X');
  if (ok) {
    auto [after_h, eh] = std::from_chars(after_w + 1, end, size.height);
    ok = eh == std::errc() && after_h == end;
  }
  if (!ok) {
    why = "must be WIDTHxHEIGHT, for example 1280x1200";
    return false;
  }
  if (size.width < min_side || size.height < min_side || size.width > max_side || size.height > max_side ||
      size.width % 2 != 0 || size.height % 2 != 0) {
    why = "must have even sides from " + std::to_string(min_side) + " to " + std::to_string(max_side);
    return false;
  }
  format = size;
  return true;
}

bool video_extension_known(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext == ".mp4" || ext == ".m4v" || ext == ".mov";
}

bool ffmpeg_found() {
  child run;
  return run_to_end(ffmpeg({"-version"}), "ffmpeg", run).empty() &&
         run_to_end({"ffprobe", "-version"}, "ffprobe", run).empty();
}

bool start_video(video_encoder& enc, const std::string& output, const video_format& format) {
  enc = video_encoder{};
  enc.output = output;
  std::string error;
  enc.folder = make_hidden_folder(folder_of(output), error);
  if (enc.folder.empty()) {
    fail(enc, error);
    return false;
  }

  lane_plan plan;
  plan.command = segment_encoder(format);
  // An encoder of one thread to each core this process may use.
  plan.lanes = std::clamp(portable::usable_cores(), 1u, 64u);
  plan.segment_frames = segment_frames;
  plan.folder = enc.folder;
  enc.lanes = start_lanes(plan);

  enc.sound_file = enc.folder + "/sound.m4a";
  int fds[2];
  if (std::error_code ec; !portable::make_pipe(fds, 0, ec)) {
    fail(enc, "cannot make a pipe: " + ec.message());
    remove_folder(enc);
    return false;
  }
  enc.sound = start_child(sound_encoder(enc.sound_file), fds[0], error);
  portable::close_file(fds[0]);
  enc.sound_pipe = fds[1];
  if (enc.sound.pid == portable::no_process) {
    portable::close_file(enc.sound_pipe);
    enc.sound_pipe = -1;
    fail(enc, error);
    remove_folder(enc);
    return false;
  }
  return true;
}

void send_video_sound(video_encoder& enc, const std::int16_t* samples, std::size_t count) {
  if (enc.failed || enc.sound_pipe < 0 || !enc.sound_error.empty()) return;
  if (const int err = write_all(enc.sound_pipe, reinterpret_cast<const std::uint8_t*>(samples), count * 4);
      err != 0) {
    // Most often EPIPE: the encoder has ended; its status says why.
    enc.sound_error = std::string("cannot send the sound to its encoder: ") + std::strerror(err);
    enc.failed = true;
  }
}

void send_video_frame(video_encoder& enc, const std::uint8_t* frame, const std::uint8_t* dac) {
  if (enc.failed || !enc.lanes) return;
  // On a failure finish_video or abandon_video give the reason.
  if (!lanes_send(*enc.lanes, frame, dac)) enc.failed = true;
}

bool finish_video(video_encoder& enc) {
  const std::string error = end_encoders(enc);
  if (!error.empty()) {
    enc.failed = false;
    fail(enc, error);
    remove_folder(enc);
    return false;
  }
  // The segments, in order, for ffmpeg's concat reader: written whole and
  // closed before the join reads it.
  std::string list_text;
  for (const auto& file : lane_segment_files(*enc.lanes))
    list_text += "file '" + fs::path(file).filename().string() + "'\n";
  const std::string list = enc.folder + "/segments.txt";
  if (std::string e = write_file(list, list_text.data(), list_text.size()); !e.empty()) {
    fail(enc, e);
    remove_folder(enc);
    return false;
  }
  // Joined in the private folder, checked, and only then put in place.
  const std::string joined = enc.folder + "/joined" + extension_of(enc.output);
  child run;
  std::string e =
      run_to_end(join(list, enc.sound_file, joined), "ffmpeg, putting the video and the sound together,", run);
  if (e.empty()) e = check_joined(joined, lanes_sent(*enc.lanes));
  if (e.empty()) e = move_into_place(joined, enc.output);
  if (!e.empty()) fail(enc, e);
  remove_folder(enc);
  return !enc.failed;
}

void abandon_video(video_encoder& enc) {
  const std::string error = end_encoders(enc);
  if (enc.failed && !error.empty()) enc.error = error;
  remove_folder(enc);
}

}  // namespace capture
