// trilldax-capture: the show, frame-exact, to raw frames, PNG, WAV and video.
//
// It runs the very program frame that trilldax runs (show::run_show) on the
// headless host, whose virtual clock makes every refresh last exactly
// 1796/125875 s, so what it records is what the window shows, frame for
// frame, at any speed of the machine, and the same bytes on every run.
//
//   --frames N       present N frames in all: the title's 401 (global frames
//                    0-400), then main-show frame m as global frame 401 + m;
//                    the keystroke that ends the show waits from the N-th
//                    present on, so N = 401 is a key pressed during the title
//   --seconds S      the same as a length of time (N = S seconds of refreshes,
//                    rounded up)
//   --raw DIR        DIR/frame-%06d.raw: 64000 indices, then the DAC (768)
//   --png DIR        DIR/frame-%06d.png: the frame in RGB
//   --wav FILE       44100 Hz 16-bit stereo; sample s at s / 44100 s after
//                    the first present; silence for the title
//   --video FILE     H.264 and AAC through ffmpeg (.mp4 .m4v .mov)
//   --video-size WxH the stored size of the video's pictures (1280x1200 by
//                    default, shown 1600 x 1200; see tools/video.h)
//   --video-chroma C 420 (the default) or 444, full chroma
//   --from F         write frames F and later only (and the sound from the
//                    start of frame F); the show still runs from the start
//   --dump-assets D  the embedded assets in their stored layouts
//
// Folders are made when missing. The show's console lines go to stdout as it
// prints them; a progress line goes to stderr when stderr is a terminal.
// zozoro.mod is read from the current folder, else from the folder of this
// executable, else from the installed data folder (show/module_search.h).
//
// Exit status: 0 done; 1 the capture failed (a write, the encoder, the show's
// start), said on stderr; 2 bad arguments, one line on stderr; 130 stopped by
// SIGINT or SIGTERM, with the outputs complete up to the last frame shown.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/vga.h"
#include "host/headless/capture_sound.h"
#include "host/headless/headless.h"
#include "show/module_search.h"
#include "show/program.h"
#include "tools/frame_files.h"
#include "tools/video.h"
#include "tools/wav_file.h"

namespace {

namespace fs = std::filesystem;
using capture_sound::sound_frames_for;

constexpr std::int64_t title_frames = show::title_frames;
constexpr int status_failed = 1;
constexpr int status_usage = 2;
constexpr int status_interrupted = 130;

struct options {
  std::int64_t frames = -1;
  double seconds = -1;
  std::int64_t from = 0;
  std::string raw, png, wav, video, video_size, video_chroma, dump_assets;
  bool length_given = false;
  bool seconds_given = false;
};

// A reason to stop: what stderr says, and the exit status.
struct failure {
  int status;
  std::string message;
};

failure usage(std::string message) { return {status_usage, std::move(message)}; }

int report(const failure& f) {
  std::fprintf(stderr, "trilldax-capture: %s\n", f.message.c_str());
  return f.status;
}

// Makes dir (and its parents) and checks that a file can be made in it.
std::string prepare_folder(const std::string& dir, const char* option) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) return std::string(option) + " " + dir + ": not a folder";
  fs::create_directories(dir, ec);
  if (ec) return std::string(option) + " " + dir + ": cannot make the folder: " + ec.message();
  std::string probe = dir + "/.trilldax-capture-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::string(option) + " " + dir + ": cannot write in it: " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::string dump_assets(const std::string& dir) {
  struct item {
    const char* name;
    const void* data;
    std::size_t bytes;
  };
  const item items[] = {{"flag_textures.bin", assets::flag_textures, assets::flag_textures_bytes},
                        {"logo.bin", assets::logo, assets::logo_bytes},
                        {"scroll_text.bin", assets::scroll_text, assets::scroll_text_bytes},
                        {"font_sheet.bin", assets::font_sheet, assets::font_sheet_bytes}};
  for (const auto& it : items) {
    const std::string error = capture::write_file(dir + "/" + it.name, it.data, it.bytes);
    if (!error.empty()) return error;
  }
  return {};
}

volatile sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

std::string clock_text(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

double show_seconds(std::uint64_t frames) {
  return static_cast<double>(frames) * display::ticks_per_refresh / display::ticks_per_second;
}

// What the options ask for, checked.
struct request {
  bool capturing = false;
  std::uint64_t total = 0;  // frames to present
  std::uint64_t from = 0;   // first frame written
  capture::video_format video_format;
};

// The first failure of a run. A failed video encoder is known at once, but
// it says why only when it is ended.
struct run_failure {
  bool happened = false;
  bool in_video = false;  // the message is the video encoder's, when ended
  std::string message;
};

// Everything the capture writes, and how it is going.
struct capture_run {
  std::uint64_t total = 0;
  std::uint64_t from = 0;
  std::uint64_t from_sample = 0;
  std::string raw_dir, png_dir;
  std::optional<capture::wav_file> wav;  // the user's WAV
  std::optional<capture::video_encoder> video;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(capture::rgb_bytes);
  run_failure failed;  // the show is then ended early
  bool interrupted = false;
  // Progress line.
  bool progress = false;
  std::chrono::steady_clock::time_point started, last_shown;
};

void fail_run(capture_run& run, const std::string& message, bool in_video = false) {
  if (run.failed.happened) return;
  run.failed = {true, in_video, message};
  headless::press_key_after_presents(0);  // end the show as soon as it may
}

void show_progress(capture_run& run, std::uint64_t done, bool last) {
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - run.last_shown < std::chrono::milliseconds(250)) return;
  run.last_shown = now;
  const double elapsed = std::chrono::duration<double>(now - run.started).count();
  const double speed = elapsed > 0 ? show_seconds(done) / elapsed : 0;
  const double left = speed > 0 ? show_seconds(run.total - done) / speed : 0;
  std::fprintf(stderr, "\rframe %llu of %llu  %.0fx real time  %s left  ", static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(run.total), speed, clock_text(left).c_str());
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void on_frame(capture_run& run, const std::uint8_t* frame, const std::uint8_t* dac) {
  const std::uint64_t number = headless::presents() - 1;
  if (stop_requested && !run.interrupted) {
    run.interrupted = true;
    headless::press_key_after_presents(0);
  }
  if (run.progress) show_progress(run, number + 1, false);
  if (number < run.from || run.failed.happened) return;
  if (!run.raw_dir.empty()) {
    const std::string error = capture::write_raw_frame(capture::frame_path(run.raw_dir, number, "raw"), frame, dac);
    if (!error.empty()) return fail_run(run, error);
  }
  if (!run.png_dir.empty()) {
    capture::to_rgb(frame, dac, run.rgb.data());
    const std::string error = capture::write_png_frame(capture::frame_path(run.png_dir, number, "png"), run.rgb.data());
    if (!error.empty()) return fail_run(run, error);
  }
  if (run.video) {
    capture::send_video_frame(*run.video, frame, dac);
    if (run.video->failed) fail_run(run, "the video encoder failed", true);
  }
}

void on_sound(capture_run& run, const std::int16_t* samples, std::size_t count) {
  // The position of this piece: what was handed out before it.
  const std::uint64_t start = capture_sound::sound_frames_written();
  if (start + count <= run.from_sample || run.failed.happened) return;
  const std::uint64_t skip = start < run.from_sample ? run.from_sample - start : 0;
  samples += skip * capture_sound::channels;
  count -= static_cast<std::size_t>(skip);
  if (run.wav) {
    capture::write_wav(*run.wav, samples, count);
    if (run.wav->failed) return fail_run(run, run.wav->error);
  }
  if (run.video) {
    capture::send_video_sound(*run.video, samples, count);
    if (run.video->failed) fail_run(run, "the video encoder failed", true);
  }
}

// Reads the command line into opt; an exit status when there is nothing more
// to do (help shown, or bad arguments).
std::optional<int> parse_options(int argc, char** argv, options& opt) {
  CLI::App app{"trilldax-capture: the show, frame-exact, to raw frames, PNG, WAV and video.\n"
               "Frames are numbered as presented: the title 0-400, main-show frame m is 401 + m."};
  app.set_help_flag("-h,--help", "Show this help and exit");
  auto* frames_opt = app.add_option("--frames", opt.frames, "Present N frames in all (at least 401: the title)")
                         ->type_name("N");
  auto* seconds_opt = app.add_option("--seconds", opt.seconds, "Capture S seconds of show instead (at least 5.73)")
                          ->type_name("S")
                          ->excludes(frames_opt);
  app.add_option("--raw", opt.raw, "Write DIR/frame-%06d.raw: 64000 indices, then the DAC 256 x (r,g,b) 0-63")
      ->type_name("DIR");
  app.add_option("--png", opt.png, "Write DIR/frame-%06d.png in RGB")->type_name("DIR");
  app.add_option("--wav", opt.wav, "Write the sound: 44100 Hz, 16-bit, stereo")->type_name("FILE");
  app.add_option("--video", opt.video, "Write H.264 video with AAC sound via ffmpeg (.mp4 .m4v .mov)")
      ->type_name("FILE");
  app.add_option("--video-size", opt.video_size,
                 "Store the video's pictures at WxH (default 1280x1200: 4 x 6 per pixel, shown 1600 x 1200)")
      ->type_name("WxH");
  app.add_option("--video-chroma", opt.video_chroma,
                 "420 (the default: a colour sample for each 2 x 2 pixels, every player) or 444 (full, not browsers)")
      ->check(CLI::IsMember({"420", "444"}))
      ->type_name("420|444");
  app.add_option("--from", opt.from, "Write only frames F and later, and the sound from frame F on")->type_name("F");
  app.add_option("--dump-assets", opt.dump_assets,
                 "Write flag_textures.bin, logo.bin, scroll_text.bin, font_sheet.bin to DIR")
      ->type_name("DIR");
  app.footer(
      "Example: trilldax-capture --seconds 180 --video show.mp4\n"
      "zozoro.mod is read from the current folder, else beside trilldax-capture, else from " +
      std::string(show::installed_data_folder) +
      ".\n"
      "Exit status: 0 done, 1 capture failed, 2 bad arguments, 130 interrupted.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    return report(usage(std::string(e.what()) + " (see --help)"));
  }
  opt.length_given = frames_opt->count() > 0 || seconds_opt->count() > 0;
  opt.seconds_given = seconds_opt->count() > 0;
  return std::nullopt;
}

// The length of the capture, the first frame written and the video's size.
std::optional<failure> check_request(const options& opt, request& req) {
  req.capturing = opt.length_given;
  const bool writes = !opt.raw.empty() || !opt.png.empty() || !opt.wav.empty() || !opt.video.empty();
  if (!req.capturing && (opt.dump_assets.empty() || writes))
    return usage("say how long to capture with --frames N or --seconds S");
  if (opt.seconds_given) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", opt.seconds);
    if (!std::isfinite(opt.seconds) || opt.seconds <= 0 || opt.seconds > 1e9)
      return usage(std::string("--seconds ") + given + " is not a length of time");
    req.total = static_cast<std::uint64_t>(
        std::ceil(opt.seconds * display::ticks_per_second / display::ticks_per_refresh - 1e-9));
    if (req.total < static_cast<std::uint64_t>(title_frames))
      return usage(std::string("--seconds ") + given +
                   " is too short: the title alone lasts 401 frames, 5.73 s, and cannot be cut short");
  } else if (req.capturing) {
    if (opt.frames < title_frames)
      return usage("--frames " + std::to_string(opt.frames) +
                   " is too few: the title alone is 401 frames and cannot be cut short (N = 401 ends the "
                   "show during the title)");
    req.total = static_cast<std::uint64_t>(opt.frames);
  }
  if (opt.from < 0) return usage("--from " + std::to_string(opt.from) + " is not a frame number");
  req.from = static_cast<std::uint64_t>(opt.from);
  if (req.capturing && req.from >= req.total)
    return usage("--from " + std::to_string(opt.from) + " is past the last frame, " + std::to_string(req.total - 1));
  if (opt.video.empty() && !opt.video_size.empty()) return usage("--video-size is the size of a --video: give one");
  if (opt.video.empty() && !opt.video_chroma.empty())
    return usage("--video-chroma is the chroma of a --video: give one");
  std::string why;
  if (!opt.video_size.empty() && !capture::parse_video_size(opt.video_size, req.video_format, why))
    return usage("--video-size " + opt.video_size + " " + why);
  req.video_format.full_chroma = opt.video_chroma == "444";
  return std::nullopt;
}

// Outputs that cannot be made are refused before the show runs.
std::optional<failure> check_outputs(const options& opt) {
  if (!opt.video.empty()) {
    if (!capture::video_extension_known(opt.video))
      return usage("--video " + opt.video + ": give the file a name ending in .mp4, .m4v or .mov");
    if (!capture::ffmpeg_found())
      return usage("--video needs ffmpeg, and there is none on PATH (Debian package ffmpeg)");
  }
  if (!opt.raw.empty())
    if (auto e = prepare_folder(opt.raw, "--raw"); !e.empty()) return usage(e);
  if (!opt.png.empty())
    if (auto e = prepare_folder(opt.png, "--png"); !e.empty()) return usage(e);
  return std::nullopt;
}

// Opens the WAV and starts the video's encoders.
std::optional<failure> open_outputs(const options& opt, const request& req, capture_run& run) {
  run.total = req.total;
  run.from = req.from;
  run.from_sample = sound_frames_for(run.from);
  run.raw_dir = opt.raw;
  run.png_dir = opt.png;
  const std::uint64_t sound_total = sound_frames_for(run.total) - run.from_sample;
  if (!opt.wav.empty()) {
    if (!capture::wav_fits(sound_total))
      return usage("the capture is too long for a WAV file's 4 GiB (about 6.7 hours of sound)");
    run.wav.emplace();
    if (!capture::open_wav(*run.wav, opt.wav, sound_total)) return usage("--wav " + run.wav->error);
  }
  if (!opt.video.empty()) {
    run.video.emplace();
    if (!capture::start_video(*run.video, opt.video, req.video_format)) return failure{status_failed, run.video->error};
  }
  return std::nullopt;
}

// Runs the show on the headless host into the run's outputs, with the music
// found as trilldax finds it (show/module_search.h); the frames presented.
std::uint64_t run_show(capture_run& run) {
  run.progress = ::isatty(STDERR_FILENO) == 1;
  run.started = run.last_shown = std::chrono::steady_clock::now();

  headless::reset();
  headless::press_key_after_presents(run.total);
  headless::set_sound_outputs({&capture_sound::driver});
  headless::set_frame_sink([&run](const std::uint8_t* frame, const std::uint8_t* dac) { on_frame(run, frame, dac); });
  capture_sound::reset_capture_sound(
      [&run](const std::int16_t* samples, std::size_t count) { on_sound(run, samples, count); });

  const show::module_search module = show::find_show_module();
  const int show_status = show::run_show(show::load_path(module));
  const std::uint64_t presented = headless::presents();
  if (run.progress && presented > 0) show_progress(run, presented, true);

  if (show_status != 0 && module.path.empty())
    std::fprintf(stderr, "%s\n", show::module_not_found_line("trilldax-capture", show::module_file, module).c_str());
  if (show_status != 0)
    fail_run(run, presented == 0 ? "the show did not start (see the lines above)"
                                 : "the show ended with status " + std::to_string(show_status));
  if (!run.interrupted && presented != run.total)
    fail_run(run, "the show presented " + std::to_string(presented) + " frames, not " + std::to_string(run.total));
  // The sound up to the last present: the title's silence, or the tail after
  // the last update.
  if (!run.failed.happened) capture_sound::finish_capture_sound(presented);
  return presented;
}

// Completes the WAV and the video (or abandons the video after a failure).
void close_outputs(capture_run& run, std::uint64_t presented) {
  if (run.wav && !capture::close_wav(*run.wav)) fail_run(run, run.wav->error);
  if (!run.video) return;
  if (!run.failed.happened && presented > run.from) {
    if (!capture::finish_video(*run.video)) fail_run(run, run.video->error);
    return;
  }
  capture::abandon_video(*run.video);
  if (run.failed.in_video && !run.video->error.empty()) run.failed.message = run.video->error;
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  if (const auto done = parse_options(argc, argv, opt)) return *done;
  request req;
  if (const auto f = check_request(opt, req)) return report(*f);

  if (!opt.dump_assets.empty()) {
    if (auto e = prepare_folder(opt.dump_assets, "--dump-assets"); !e.empty()) return report(usage(e));
    if (auto e = dump_assets(opt.dump_assets); !e.empty()) return report({status_failed, e});
  }
  if (!req.capturing) return 0;
  if (const auto f = check_outputs(opt)) return report(*f);

  ::signal(SIGPIPE, SIG_IGN);  // a write to an ended encoder fails with EPIPE instead
  ::signal(SIGINT, request_stop);
  ::signal(SIGTERM, request_stop);

  capture_run run;
  if (const auto f = open_outputs(opt, req, run)) {
    if (run.wav) capture::close_wav(*run.wav);
    return report(*f);
  }
  const std::uint64_t presented = run_show(run);
  close_outputs(run, presented);
  if (run.failed.happened) return report({status_failed, run.failed.message});
  if (run.interrupted) {
    std::fprintf(stderr, "trilldax-capture: stopped after %llu frames; the outputs hold what was captured\n",
                 static_cast<unsigned long long>(presented));
    return status_interrupted;
  }
  return 0;
}
