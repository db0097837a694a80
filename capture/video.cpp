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
#include "portable/paths.h"
#include "portable/process.h"
#include "capture/encoder_lanes.h"
#include "capture/frame_files.h"
#include "capture/output_file.h"
#include "capture/spawn.h"
#include "capture/stop.h"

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

const char* pixel_format(const video_format& format) {
  if (format.lossless) return "rgb24";
  return format.full_chroma ? "yuv444p" : "yuv420p";
}

// The frames a second as a fraction: the show's own, or the rate asked for.
struct fraction {
  std::uint64_t num, den;
};
fraction frame_rate(const video_format& format) {
  if (format.rate == 0) return {display::ticks_per_second, display::ticks_per_refresh};
  return {static_cast<std::uint64_t>(format.rate), 1};
}

// A key frame a second: a whole number of frames at the video's rate.
std::uint64_t key_interval(const video_format& format) {
  return format.rate == 0 ? key_frame_interval : static_cast<std::uint64_t>(format.rate);
}

// The filters that turn the 320 x 200 RGB frame into the stored picture in
// BT.709 limited range (see the header for the two kinds of size), or for a
// lossless master in RGB. The
// pictures carry all four colour tags themselves: FFmpeg 7 takes the
// encoder's tags from the pictures, and the scaler sets only the matrix and
// the range (FFmpeg 5 takes them from the encoder's options below).
std::string picture_filter(const video_format& format) {
  const int w = format.width, h = format.height;
  const std::string to_yuv = "out_color_matrix=bt709:out_range=tv";
  if (format.lossless) {
    // Whole blocks (parse_video_size), nearest neighbour, the RGB kept.
    const int sar_w = 4 * h, sar_h = 3 * w, d = std::gcd(sar_w, sar_h);
    return "scale=" + text(w, ':', h) + ":flags=neighbor,format=rgb24,setsar=" + text(sar_w / d, '/', sar_h / d);
  }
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
  const fraction rate = frame_rate(format);
  const std::uint64_t interval = key_interval(format);
  const auto us = static_cast<long long>(interval * rate.den * 1000000 / rate.num);
  char segment_time[32];
  std::snprintf(segment_time, sizeof segment_time, "%lld.%06lld", us / 1000000, us % 1000000);
  // The frames come at the show's rate; at another one the video output
  // repeats or leaves out frames before they are sent (video_output::frame).
  const std::string rate_text = std::to_string(rate.num) + "/" + std::to_string(rate.den);
  std::vector<std::string> args = {"-f", "rawvideo", "-pixel_format", "rgb24",
                                   "-video_size", text(display::screen_width, 'x', display::screen_height),
                                   "-framerate", rate_text, "-i", "pipe:0", "-filter_threads", "1",
                                   "-vf", picture_filter(format)};
  const std::string key = std::to_string(interval);
  if (format.lossless) {
    // H.264 of RGB at quantiser 0: every pixel as it was (High 4:4:4
    // Predictive), a third of FFV1's size at these blocks, and faster.
    // Matroska's whole milliseconds round a key frame's time down as often
    // as up, to as much as half a millisecond before the cut's time: the
    // cut is taken that much early.
    args.insert(args.end(), {"-c:v", "libx264rgb", "-preset", "superfast", "-qp", "0", "-bf", "0", "-threads", "1",
                             "-g", key, "-keyint_min", key, "-sc_threshold", "0", "-pix_fmt", "rgb24",
                             "-f", "segment", "-segment_format", "matroska", "-segment_time_delta", "0.0006"});
  } else {
    // One thread: an encoder to a core wastes least to threading.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-crf", "20", "-bf", "0", "-threads", "1",
                             "-g", key, "-keyint_min", key, "-sc_threshold", "0",
                             "-pix_fmt", pixel_format(format),
                             "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                             "-color_range", "tv", "-f", "segment", "-segment_format", "mp4"});
  }
  args.insert(args.end(), {"-segment_time", segment_time, "-reset_timestamps", "1"});
  return ffmpeg(args);
}

// AAC at 192 kb/s, or for a lossless master FLAC, every sample as it was.
std::vector<std::string> sound_encoder(const std::string& file, bool lossless) {
  const char* order = std::endian::native == std::endian::little ? "s16le" : "s16be";
  if (lossless)
    return ffmpeg({"-f", order, "-ar", "44100", "-ac", "2", "-i", "pipe:0", "-c:a", "flac", "-y", "file:" + file});
  return ffmpeg({"-f", order, "-ar", "44100", "-ac", "2", "-i", "pipe:0", "-c:a", "aac", "-b:a", "192k", "-y",
                 "file:" + file});
}

// -xerror: the concat reader only warns of a segment it cannot open or read
// and goes on without it; the join must fail instead.
std::vector<std::string> join(const std::string& list, const std::string& sound, const std::string& output,
                              const video_format& format) {
  std::vector<std::string> args = {"-xerror", "-f", "concat", "-i", "file:" + list, "-i", "file:" + sound,
                                   "-map", "0:v:0", "-map", "1:a:0", "-c", "copy"};
  // The join's own durations are rounded; frame n is at n frames' time
  // exactly, in the time base of the segments (1/125875 s at the show's rate
  // in MP4, milliseconds in Matroska, which rounds each frame's time alone).
  if (format.rate == 0 && !format.lossless) {
    const std::string step = std::to_string(display::ticks_per_refresh);
    args.insert(args.end(), {"-bsf:v", "setts=pts=N*" + step + ":dts=N*" + step, "-video_track_timescale",
                             std::to_string(display::ticks_per_second)});
  } else {
    const fraction rate = frame_rate(format);
    const std::string at = "round(N*" + std::to_string(rate.den) + "/(" + std::to_string(rate.num) + "*TB))";
    args.insert(args.end(), {"-bsf:v", "setts=pts=" + at + ":dts=" + at});
  }
  if (!format.lossless) args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-y", "file:" + output});
  return ffmpeg(args);
}

// The packets of each stream of a file, counted by reading it through: one
// line "video,N" or "audio,N" a stream.
std::vector<std::string> count_packets(const std::string& file) {
  return {"ffprobe", "-hide_banner", "-v", "error", "-count_packets", "-show_entries",
          "stream=codec_type,nb_read_packets", "-of", "csv=p=0", "file:" + file};
}

std::string extension_of(const std::string& path) {
  std::string ext = portable::text_of(portable::path_of(path).extension());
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
  fs::remove_all(portable::path_of(enc.folder), ignored);
  enc.folder.clear();
}

// No more sound: ends the sound encoder and waits for it (at once when
// abandoning). Its error or "".
std::string end_sound(video_encoder& enc, bool abandoning) {
  if (enc.sound_pipe >= 0) portable::close_file(enc.sound_pipe);
  enc.sound_pipe = -1;
  if (enc.sound.pid == portable::no_process) return enc.sound_error;
  if (abandoning) {
    kill_child(enc.sound);
    return enc.sound_error;
  }
  waited how = waited::ended;
  const int status = finish_child(enc.sound, how, true);
  if (how == waited::late) {
    enc.late = true;
  } else if (how == waited::stalled) {
    enc.sound_error = "the sound encoder (ffmpeg) did not end within " + std::to_string(stall_limit.count()) +
                      " s of the end of the sound" + last_lines(enc.sound, shown_log_lines, "ffmpeg");
  } else if (status != 0 && !enc.sound_late) {
    enc.sound_error = "the sound encoder (ffmpeg) " + describe(status) + last_lines(enc.sound, shown_log_lines, "ffmpeg");
  }
  return enc.sound_error;
}

// Runs a program to its end: "" when it ends with status 0, otherwise
// "WHAT " + how it ended + its last lines; "late" when a stop's deadline
// ended it. The child is left for its lines.
std::string run_to_end(const std::vector<std::string>& args, const std::string& what, child& run) {
  std::string error;
  run = start_child(args, -1, error);
  if (run.pid == portable::no_process) return error;
  waited how = waited::ended;
  const int status = finish_child(run, how);
  if (how == waited::late) return "late";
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
  std::string pictures;
  if (enc.lanes) {
    const lanes_end end = end_lanes(*enc.lanes);
    pictures = end.error;
    enc.late = enc.late || end.late;
  }
  const std::string sound = end_sound(enc, enc.late);
  return pictures.empty() ? sound : pictures;
}

void abandon_encoders(video_encoder& enc) {
  if (enc.lanes) abandon_lanes(*enc.lanes);
  end_sound(enc, true);
}

// The pixels of one stored picture in an encoder's memory, and its cost
// beside them: what one libx264 held at three sizes and more
// (docs/capture.md), with room above it.
struct cost_model {
  std::uint64_t base, per_pixel;
};
cost_model encoder_model(const video_format& format) {
  if (format.lossless || format.full_chroma) return {66u << 20, 48};
  return {56u << 20, 28};
}

}  // namespace

bool parse_video_size(const std::string& given, video_format& format, std::string& why) {
  video_format size = format;
  if (given == "upload") {
    size.width = upload_width;
    size.height = upload_height;
    format = size;
    return true;
  }
  const char* p = given.data();
  const char* end = p + given.size();
  auto [after_w, ew] = std::from_chars(p, end, size.width);
  bool ok = ew == std::errc() && after_w < end && (*after_w == 'x' || *after_w == 'X');
  if (ok) {
    auto [after_h, eh] = std::from_chars(after_w + 1, end, size.height);
    ok = eh == std::errc() && after_h == end;
  }
  if (!ok) {
    why = "must be WIDTHxHEIGHT, for example 1280x1200, or upload (3200x2400)";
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

bool whole_blocks(const video_format& format) {
  return format.width % display::screen_width == 0 && format.height % display::screen_height == 0;
}

video_kind video_kind_of(const std::string& path) {
  const std::string ext = extension_of(path);
  if (ext == ".mp4" || ext == ".m4v" || ext == ".mov") return video_kind::h264;
  if (ext == ".mkv") return video_kind::lossless;
  return video_kind::unknown;
}

std::string check_ffmpeg() {
#ifdef _WIN32
  const std::string ffmpeg_name = "ffmpeg.exe", ffprobe_name = "ffprobe.exe";
  const std::string where = "neither beside trilldax-capture.exe nor on the PATH (FFmpeg's Windows build)";
#else
  const std::string ffmpeg_name = "ffmpeg", ffprobe_name = "ffprobe";
  const std::string where = "not on the PATH (Debian package ffmpeg)";
#endif
  const std::string needs = "needs " + ffmpeg_name + " and " + ffprobe_name + ", and ";
  const bool ffmpeg_there = !portable::find_program("ffmpeg").empty();
  const bool ffprobe_there = !portable::find_program("ffprobe").empty();
  if (!ffmpeg_there && !ffprobe_there) return needs + "they are " + where;
  if (!ffmpeg_there || !ffprobe_there) return needs + (ffmpeg_there ? ffprobe_name : ffmpeg_name) + " is " + where;
  // There, and yet it may not start (too little memory, a broken install).
  child run;
  for (const std::string program : {"ffmpeg", "ffprobe"}) {
    std::string error = run_to_end({program, "-version"}, program + " -version", run);
    if (error == "late") error = program + " -version did not answer";
    if (!error.empty()) return needs + "it does not run: " + error;
  }
  return {};
}

std::uint64_t lane_memory(const video_format& format) {
  const cost_model model = encoder_model(format);
  const std::uint64_t pixels = static_cast<std::uint64_t>(format.width) * static_cast<std::uint64_t>(format.height);
  // Beside the encoder: the frames waiting for it and its pipe.
  return model.base + model.per_pixel * pixels + key_frame_interval * raw_bytes + (1u << 20);
}

std::uint64_t video_bytes_expected(const video_format& format, std::uint64_t frames) {
  // What the trials wrote a frame (docs/capture.md), rounded up: the 4:2:0
  // and 4:4:4 streams alike, a lossless one about three times that.
  const std::uint64_t pixels = static_cast<std::uint64_t>(format.width) * static_cast<std::uint64_t>(format.height);
  const std::uint64_t per_frame = format.lossless ? 8000 + pixels / 256 * 3 : 2500 + pixels / 2048;
  const std::uint64_t sound_per_frame = format.lossless ? 2000 : 350;
  return frames * (per_frame + sound_per_frame);
}

bool start_video(video_encoder& enc, const std::string& output, const video_format& format, unsigned lanes) {
  enc = video_encoder{};
  enc.output = output;
  enc.format = format;
  std::string error;
  enc.folder = make_hidden_folder(folder_of(output), error);
  if (enc.folder.empty()) {
    fail(enc, error);
    return false;
  }

  lane_plan plan;
  plan.command = segment_encoder(format);
  plan.lanes = std::max(lanes, 1u);
  plan.segment_frames = key_interval(format);
  plan.folder = enc.folder;
  plan.segment_extension = format.lossless ? ".mkv" : ".mp4";
  enc.lanes = start_lanes(plan);

  enc.sound_file = enc.folder + (format.lossless ? "/sound.flac" : "/sound.m4a");
  int fds[2];
  if (std::error_code ec; !portable::make_input_pipe(fds, 0, ec)) {
    fail(enc, "cannot make a pipe: " + ec.message());
    remove_folder(enc);
    return false;
  }
  enc.sound = start_child(sound_encoder(enc.sound_file, format.lossless), fds[0], error);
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
  std::error_code ec;
  switch (send_to_child(enc.sound_pipe, samples, count * 4, ec)) {
    case sent::all: return;
    // Most often EPIPE: the encoder has ended; its status says why.
    case sent::broken: enc.sound_error = "cannot send the sound to its encoder: " + ec.message(); break;
    case sent::stalled:
      enc.sound_error =
          "the sound encoder (ffmpeg) took no sound for " + std::to_string(stall_limit.count()) + " s: it has stalled";
      kill_child(enc.sound);
      break;
    case sent::late: enc.sound_late = enc.late = true; break;
  }
  enc.failed = true;
}

void send_video_frame(video_encoder& enc, const std::uint8_t* frame, const std::uint8_t* dac) {
  if (enc.failed || !enc.lanes) return;
  // At a rate of the video's own, frame r of the capture is the one on
  // screen for the video's frames k with r <= k x 125875 / (rate x 1796)
  // < r + 1: none, one or (below the show's rate never) more.
  std::uint64_t copies = 1;
  if (enc.format.rate != 0) {
    const std::uint64_t step = static_cast<std::uint64_t>(enc.format.rate) * display::ticks_per_refresh;
    const std::uint64_t r = enc.frames_in;
    const auto first = [&](std::uint64_t n) { return (n * step + display::ticks_per_second - 1) / display::ticks_per_second; };
    copies = first(r + 1) - first(r);
  }
  enc.frames_in += 1;
  for (std::uint64_t i = 0; i < copies; ++i)
    // On a failure finish_video or abandon_video give the reason.
    if (!lanes_send(*enc.lanes, frame, dac)) {
      enc.failed = true;
      return;
    }
}

bool finish_video(video_encoder& enc) {
  const std::string error = end_encoders(enc);
  if (enc.late) {
    remove_folder(enc);
    return false;
  }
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
    list_text += "file '" + portable::text_of(portable::path_of(file).filename()) + "'\n";
  const std::string list = enc.folder + "/segments.txt";
  if (std::string e = write_file(list, list_text.data(), list_text.size()); !e.empty()) {
    fail(enc, e);
    remove_folder(enc);
    return false;
  }
  // Joined in the private folder, checked, and only then put in place.
  const std::string joined = enc.folder + "/joined" + extension_of(enc.output);
  child run;
  std::string e = run_to_end(join(list, enc.sound_file, joined, enc.format),
                             "ffmpeg, putting the video and the sound together,", run);
  if (e.empty()) e = check_joined(joined, lanes_sent(*enc.lanes));
  if (e == "late") {
    enc.late = true;
    remove_folder(enc);
    return false;
  }
  if (e.empty()) e = move_into_place(joined, enc.output);
  if (!e.empty()) fail(enc, e);
  remove_folder(enc);
  return !enc.failed;
}

void abandon_video(video_encoder& enc) {
  abandon_encoders(enc);
  if (enc.failed && enc.error.empty() && enc.lanes) enc.error = end_lanes(*enc.lanes).error;
  if (enc.failed && enc.error.empty()) enc.error = enc.sound_error;
  remove_folder(enc);
}

namespace {

class video_output : public output {
 public:
  std::string name() const override { return enc_.output; }
  bool open(const std::string& path, const video_format& format, unsigned lanes, std::string& error) {
    if (start_video(enc_, path, format, lanes)) return true;
    error = enc_.error;
    return false;
  }
  bool frame(std::uint64_t, const std::uint8_t* indices, const std::uint8_t* dac) override {
    send_video_frame(enc_, indices, dac);
    return !enc_.failed;
  }
  bool sound(const std::int16_t* samples, std::size_t count) override {
    send_video_sound(enc_, samples, count);
    return !enc_.failed;
  }
  // Its encoders say why when they are ended.
  std::string error() const override { return {}; }
  finished finish() override {
    if (enc_.failed) {
      // A failure of its own while the frames came: ended, with the reason.
      const bool late = enc_.late;
      const std::string error = end_encoders(enc_);
      remove_folder(enc_);
      if (late || enc_.late) return {false, {}, dropped_note()};
      return {false, error.empty() ? enc_.sound_error : error, {}};
    }
    if (finish_video(enc_)) return {true, {}, {}};
    if (enc_.late) return {false, {}, dropped_note()};
    return {false, enc_.error, {}};
  }
  void abandon() override { abandon_video(enc_); }
  ~video_output() override { abandon_video(enc_); }

 private:
  std::string dropped_note() const {
    return enc_.output + " was not written: its encoders did not finish within " +
           std::to_string(stop_budget.count() / 1000) + " s of the stop; any earlier file of that name is as it was";
  }
  video_encoder enc_;
};

}  // namespace

output_ptr make_video_output(const std::string& path, const video_format& format, unsigned lanes, std::string& error) {
  auto video = std::make_unique<video_output>();
  if (!video->open(path, format, lanes, error)) return nullptr;
  return video;
}

}  // namespace capture
