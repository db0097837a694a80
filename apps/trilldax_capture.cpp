// trilldax-capture: the show, frame-exact, to raw frames, PNG, WAV, video
// and clips.
//
// It runs the very program frame that trilldax runs (show::run_show) on the
// headless host, whose virtual clock makes every refresh last exactly
// 1796/125875 s, so what it records is what the window shows, frame for
// frame, at any speed of the machine, and the same bytes on every run.
//
//   --frames N       present N frames in all (401 to 2147483647): the title's
//                    401 (global frames 0-400), then main-show frame m as
//                    global frame 401 + m; the keystroke that ends the show
//                    waits from the N-th present on, so N = 401 is a key
//                    pressed during the title
//   --seconds S      the same as a length of time (N = S seconds of refreshes,
//                    rounded up)
//   --from F         write frames F and later only (and the sound from the
//                    start of frame F); the show still runs from the start
//   --raw DIR        DIR/frame-%06d.raw: 64000 indices, then the DAC (768)
//   --png DIR        DIR/frame-%06d.png: the frame in RGB
//   --wav FILE       44100 Hz 16-bit stereo; sample s at s / 44100 s after
//                    the first frame written; silence for the title; - for
//                    standard output (the show's console lines then go to
//                    stderr)
//   --video FILE     H.264 and AAC through ffmpeg (.mp4 .m4v .mov), or a
//                    lossless master (.mkv); see capture/video.h
//   --video-size S   WxH or upload (3200x2400), the stored size
//   --video-chroma C 420 (the default) or 444, full chroma
//   --video-rate R   R frames a second (1 to 70), each the frame on screen
//                    at its time, instead of the show's own 70.086
//   --clip FILE      a clip for sharing, animated WebP (.webp) or APNG
//                    (.apng): capture/clip.h
//   --dump-assets D  the embedded assets in their stored layouts
//   --help, --version
// Numbers are decimal: no sign, no 0x.
//
// The run is capture::run (capture/session.h): the outputs checked before
// the show, the show, the stop, the closing, and the exit status: 0 done; 1
// the capture failed (a write, an encoder, the show's start, out of memory),
// said on stderr, with what each output holds; 2 bad arguments or an output
// that cannot be made, one line on stderr, before the show starts; 130
// stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT (on Windows by Ctrl+C,
// Ctrl+Break or the console's close), with the outputs complete up to the
// last frame shown. The show's console lines go to stdout as it prints
// them, a progress line to stderr when stderr is a terminal.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "capture/session.h"
#include "capture/video.h"
#include "display/vga.h"
#include "portable/command_line.h"
#include "portable/console.h"
#include "show/module_search.h"
#include "show/program.h"

namespace {

constexpr const char* version_line = "trilldax-capture " TRILLDAX_VERSION;
constexpr std::uint64_t title_frames = show::title_frames;
constexpr std::uint64_t most_frames = 2147483647;  // 2^31 - 1: frame numbers stay within 32 bits

int usage_error(const std::string& message) {
  std::fprintf(stderr, "trilldax-capture: %s\n", message.c_str());
  return capture::status_refused;
}

// A whole number in decimal digits, at most `most` (beyond it, most + 1, so
// that no number overflows); nullopt for anything else.
std::optional<std::uint64_t> decimal(const std::string& text, std::uint64_t most) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value <= most) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::min(value, most + 1);
}

// Digits, with a point and more digits if any: decimal seconds.
bool decimal_seconds(const std::string& text) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string part = point == std::string::npos ? "0" : text.substr(point + 1);
  return decimal(whole, 0).has_value() && decimal(part, 0).has_value();
}

struct given {
  std::string frames, seconds, from, video_size, video_chroma, video_rate;
  bool frames_given = false, seconds_given = false;
};

// The length, the first frame written and the video's format, checked; the
// line that says what is wrong.
std::optional<std::string> make_request(const given& g, capture::request& req) {
  const bool writes = !req.raw.empty() || !req.png.empty() || !req.wav.empty() || !req.video.empty() ||
                      !req.clip.empty();
  if (!g.frames_given && !g.seconds_given) {
    if (req.dump_assets.empty() || writes) return "say how long to capture with --frames N or --seconds S";
    return std::nullopt;
  }
  if (g.seconds_given) {
    if (!decimal_seconds(g.seconds)) return "--seconds " + g.seconds + " is not a length of time in decimal seconds";
    const double seconds = std::strtod(g.seconds.c_str(), nullptr);
    const double frames = std::ceil(seconds * display::ticks_per_second / display::ticks_per_refresh - 1e-9);
    if (!(frames <= static_cast<double>(most_frames)))
      return "--seconds " + g.seconds + " is too long: at most " + std::to_string(most_frames) +
             " frames, 30641287 s (about 355 days)";
    req.frames = static_cast<std::uint64_t>(frames);
    if (req.frames < title_frames)
      return "--seconds " + g.seconds +
             " is too short: the title alone lasts 401 frames, 5.73 s, and cannot be cut short";
  } else {
    const bool negative = g.frames.size() > 1 && g.frames[0] == '-' && decimal(g.frames.substr(1), 0);
    const auto frames = decimal(g.frames, most_frames);
    if (!frames && !negative) return "--frames " + g.frames + " is not a number of frames (decimal digits)";
    if (negative || *frames < title_frames)
      return "--frames " + g.frames +
             " is too few: the title alone is 401 frames and cannot be cut short (N = 401 ends the "
             "show during the title)";
    if (*frames > most_frames)
      return "--frames " + g.frames + " is too many: at most " + std::to_string(most_frames) + " (about 355 days)";
    req.frames = *frames;
  }
  if (!g.from.empty()) {
    const auto from = decimal(g.from, most_frames);
    if (!from) return "--from " + g.from + " is not a frame number (decimal digits)";
    if (*from >= req.frames)
      return "--from " + g.from + " is past the last frame, " + std::to_string(req.frames - 1);
    req.from = *from;
  }
  if (req.video.empty()) {
    if (!g.video_size.empty()) return "--video-size is the size of a --video: give one";
    if (!g.video_chroma.empty()) return "--video-chroma is the chroma of a --video: give one";
    if (!g.video_rate.empty()) return "--video-rate is the rate of a --video: give one";
  }
  std::string why;
  if (!g.video_size.empty() && !capture::parse_video_size(g.video_size, req.video_format, why))
    return "--video-size " + g.video_size + " " + why;
  req.video_format.full_chroma = g.video_chroma == "444";
  if (!g.video_rate.empty()) {
    const auto rate = decimal(g.video_rate, 70);
    if (!rate || *rate < 1 || *rate > 70)
      return "--video-rate " + g.video_rate + " must be a whole number of frames a second from 1 to 70";
    req.video_format.rate = static_cast<int>(*rate);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  portable::prepare_console();
  portable::command_line line(argc, argv);
  capture::request req;
  given g;
  CLI::App app{"trilldax-capture: the show, frame-exact, to raw frames, PNG, WAV, video and clips.\n"
               "Frames are numbered as presented: the title 0-400, main-show frame m is 401 + m."};
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", version_line, "Show the version and exit");
  auto* frames_opt =
      app.add_option("--frames", g.frames, "Present N frames in all (401, the title, to 2147483647)")->type_name("N");
  auto* seconds_opt = app.add_option("--seconds", g.seconds, "Capture S seconds of show instead (at least 5.73)")
                          ->type_name("S")
                          ->excludes(frames_opt);
  app.add_option("--from", g.from, "Write only frames F and later, and the sound from frame F on")->type_name("F");
  app.add_option("--raw", req.raw, "Write DIR/frame-%06d.raw: 64000 indices, then the DAC 256 x (r,g,b) 0-63")
      ->type_name("DIR");
  app.add_option("--png", req.png, "Write DIR/frame-%06d.png in RGB")->type_name("DIR");
  app.add_option("--wav", req.wav, "Write the sound: 44100 Hz, 16-bit, stereo (- for standard output)")
      ->type_name("FILE");
  app.add_option("--video", req.video,
                 "Write H.264 video with AAC sound via ffmpeg (.mp4 .m4v .mov), or a lossless master (.mkv)")
      ->type_name("FILE");
  app.add_option("--video-size", g.video_size,
                 "Store the video's pictures at WxH (default 1280x1200, shown 1600 x 1200), or upload: 3200x2400")
      ->type_name("WxH");
  app.add_option("--video-chroma", g.video_chroma,
                 "420 (the default: a colour sample for each 2 x 2 pixels, every player) or 444 (full, not browsers)")
      ->check(CLI::IsMember({"420", "444"}))
      ->type_name("420|444");
  app.add_option("--video-rate", g.video_rate,
                 "R frames a second (1 to 70), each the show's frame on screen at its time (default: the show's 70.086)")
      ->type_name("R");
  app.add_option("--clip", req.clip, "Write a clip for sharing: animated WebP (.webp) or APNG (.apng), 1600 x 1200")
      ->type_name("FILE");
  app.add_option("--dump-assets", req.dump_assets,
                 "Write flag_textures.bin, logo.bin, scroll_text.bin, font_sheet.bin to DIR")
      ->type_name("DIR");
  app.footer(
      "Examples: trilldax-capture --seconds 180 --video show.mp4\n"
      "          trilldax-capture --from 2200 --frames 2900 --clip flash.webp\n"
      "zozoro.mod is read from the current folder, else beside trilldax-capture, else from " +
      std::string(show::installed_data_folder) +
      ".\n"
      "Exit status: 0 done, 1 capture failed, 2 bad arguments, 130 interrupted.");
  try {
    app.parse(line.argc(), line.argv());
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::puts(version_line);
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(std::string(e.what()) + " (see --help)");
  }
  g.frames_given = frames_opt->count() > 0;
  g.seconds_given = seconds_opt->count() > 0;
  if (const auto wrong = make_request(g, req)) return usage_error(*wrong);
  return capture::run(req).status;
}
