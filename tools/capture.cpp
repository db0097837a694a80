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
//   --from F         write frames F and later only (and the sound from the
//                    start of frame F); the show still runs from the start
//   --dump-assets D  the embedded assets in their stored layouts
//
// Folders are made when missing. The show's console lines go to stdout as it
// prints them; a progress line goes to stderr when stderr is a terminal.
// zozoro.mod is read from the current folder or, when it is not there, from
// the folder of this executable.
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
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/vga.h"
#include "host/headless/capture_sound.h"
#include "host/headless/headless.h"
#include "show/program.h"
#include "tools/frame_files.h"
#include "tools/video.h"
#include "tools/wav_file.h"

namespace {

namespace fs = std::filesystem;
using capture_sound::sound_frames_for;

constexpr std::int64_t title_frames = show::title_frames;
constexpr const char* module_name = "zozoro.mod";
constexpr int status_failed = 1;
constexpr int status_usage = 2;
constexpr int status_interrupted = 130;

struct options {
  std::int64_t frames = -1;
  double seconds = -1;
  std::int64_t from = 0;
  std::string raw, png, wav, video, dump_assets;
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "trilldax-capture: %s\n", message.c_str());
  return status_usage;
}

int failed(const std::string& message) {
  std::fprintf(stderr, "trilldax-capture: %s\n", message.c_str());
  return status_failed;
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

// The folder of this executable, or "" where it cannot be told.
std::string own_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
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

// Everything the capture writes, and how it is going.
struct capture_run {
  std::uint64_t total = 0;  // frames to present
  std::uint64_t from = 0;   // first frame written
  std::uint64_t from_sample = 0;
  std::string raw_dir, png_dir;
  std::optional<capture::wav_file> wav;        // the user's WAV
  std::optional<capture::video_encoder> video;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(capture::rgb_bytes);
  std::string error;  // the first failure; the show is then ended early
  bool video_failed = false;  // an encoder failed; its words come when it is ended
  bool interrupted = false;
  // Progress line.
  bool progress = false;
  std::chrono::steady_clock::time_point started, last_shown;
};

// Stands for an encoder's failure until the encoder, when ended, says why.
constexpr const char* video_failure = "the video encoder failed";

void fail_run(capture_run& run, const std::string& error) {
  if (!run.error.empty()) return;
  run.error = error;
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
  if (number < run.from || !run.error.empty()) return;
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
    if (run.video->failed) {
      run.video_failed = true;
      fail_run(run, video_failure);
    }
  }
}

void on_sound(capture_run& run, const std::int16_t* samples, std::size_t count) {
  // The position of this piece: what was handed out before it.
  const std::uint64_t start = capture_sound::sound_frames_written();
  if (start + count <= run.from_sample || !run.error.empty()) return;
  const std::uint64_t skip = start < run.from_sample ? run.from_sample - start : 0;
  samples += skip * capture_sound::channels;
  count -= static_cast<std::size_t>(skip);
  if (run.wav) {
    capture::write_wav(*run.wav, samples, count);
    if (run.wav->failed) return fail_run(run, run.wav->error);
  }
  if (run.video) {
    capture::send_video_sound(*run.video, samples, count);
    if (run.video->failed) {
      run.video_failed = true;
      fail_run(run, video_failure);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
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
  app.add_option("--from", opt.from, "Write only frames F and later, and the sound from frame F on")->type_name("F");
  app.add_option("--dump-assets", opt.dump_assets,
                 "Write flag_textures.bin, logo.bin, scroll_text.bin, font_sheet.bin to DIR")
      ->type_name("DIR");
  app.footer(
      "Example: trilldax-capture --seconds 180 --video show.mp4\n"
      "zozoro.mod is read from the current folder, or else from the folder of trilldax-capture.\n"
      "Exit status: 0 done, 1 capture failed, 2 bad arguments, 130 interrupted.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(std::string(e.what()) + " (see --help)");
  }

  // The length of the capture.
  const bool capturing = frames_opt->count() > 0 || seconds_opt->count() > 0;
  if (!capturing && opt.dump_assets.empty()) return usage_error("say how long to capture with --frames N or --seconds S");
  if (!capturing && (!opt.raw.empty() || !opt.png.empty() || !opt.wav.empty() || !opt.video.empty()))
    return usage_error("say how long to capture with --frames N or --seconds S");
  std::uint64_t total = 0;
  if (seconds_opt->count() > 0) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", opt.seconds);
    if (!std::isfinite(opt.seconds) || opt.seconds <= 0 || opt.seconds > 1e9)
      return usage_error(std::string("--seconds ") + given + " is not a length of time");
    total = static_cast<std::uint64_t>(std::ceil(opt.seconds * display::ticks_per_second / display::ticks_per_refresh - 1e-9));
    if (total < static_cast<std::uint64_t>(title_frames))
      return usage_error(std::string("--seconds ") + given +
                         " is too short: the title alone lasts 401 frames, 5.73 s, and cannot be cut short");
  } else if (frames_opt->count() > 0) {
    if (opt.frames < title_frames)
      return usage_error("--frames " + std::to_string(opt.frames) +
                         " is too few: the title alone is 401 frames and cannot be cut short (N = 401 ends the "
                         "show during the title)");
    total = static_cast<std::uint64_t>(opt.frames);
  }
  if (opt.from < 0) return usage_error("--from " + std::to_string(opt.from) + " is not a frame number");
  if (capturing && static_cast<std::uint64_t>(opt.from) >= total)
    return usage_error("--from " + std::to_string(opt.from) + " is past the last frame, " + std::to_string(total - 1));

  // Outputs that cannot be made are refused before the show runs. The paths
  // are made absolute, since the module may be read from another folder.
  auto absolute = [](std::string& path) {
    if (!path.empty()) path = fs::absolute(path).lexically_normal().string();
  };
  for (auto* path : {&opt.raw, &opt.png, &opt.wav, &opt.video, &opt.dump_assets}) absolute(*path);

  if (!opt.dump_assets.empty()) {
    if (auto e = prepare_folder(opt.dump_assets, "--dump-assets"); !e.empty()) return usage_error(e);
    if (auto e = dump_assets(opt.dump_assets); !e.empty()) return failed(e);
  }
  if (!capturing) return 0;

  std::string ffmpeg;
  if (!opt.video.empty()) {
    if (!capture::video_extension_known(opt.video))
      return usage_error("--video " + opt.video + ": give the file a name ending in .mp4, .m4v or .mov");
    ffmpeg = capture::find_program("ffmpeg");
    if (ffmpeg.empty()) return usage_error("--video needs ffmpeg, and there is none on PATH (Debian package ffmpeg)");
  }
  if (!opt.raw.empty())
    if (auto e = prepare_folder(opt.raw, "--raw"); !e.empty()) return usage_error(e);
  if (!opt.png.empty())
    if (auto e = prepare_folder(opt.png, "--png"); !e.empty()) return usage_error(e);

  capture_run run;
  run.total = total;
  run.from = static_cast<std::uint64_t>(opt.from);
  run.from_sample = sound_frames_for(run.from);
  run.raw_dir = opt.raw;
  run.png_dir = opt.png;
  const std::uint64_t sound_total = sound_frames_for(total) - run.from_sample;
  if (!opt.wav.empty() && !capture::wav_fits(sound_total))
    return usage_error("the capture is too long for a WAV file's 4 GiB (about 6.7 hours of sound)");
  if (!opt.wav.empty()) {
    run.wav.emplace();
    if (!capture::open_wav(*run.wav, opt.wav, sound_total)) return usage_error("--wav " + run.wav->error);
  }

  // zozoro.mod from the current folder, else from beside the executable.
  std::error_code ec;
  if (!fs::exists(module_name, ec)) {
    const std::string own = own_folder();
    if (!own.empty() && fs::exists(fs::path(own) / module_name, ec) && ::chdir(own.c_str()) != 0) {
      // Stay here: the show then says that the module cannot be opened.
    }
  }

  ::signal(SIGPIPE, SIG_IGN);  // a write to an ended encoder fails with EPIPE instead
  ::signal(SIGINT, request_stop);
  ::signal(SIGTERM, request_stop);

  if (!opt.video.empty()) {
    run.video.emplace();
    if (!capture::start_video(*run.video, ffmpeg, opt.video)) {
      if (run.wav) capture::close_wav(*run.wav);
      return failed(run.video->error);
    }
  }

  run.progress = ::isatty(STDERR_FILENO) == 1;
  run.started = run.last_shown = std::chrono::steady_clock::now();

  headless::reset();
  headless::press_key_after_presents(total);
  headless::set_sound_outputs({&capture_sound::driver});
  headless::set_frame_sink([&run](const std::uint8_t* frame, const std::uint8_t* dac) { on_frame(run, frame, dac); });
  capture_sound::reset_capture_sound(
      [&run](const std::int16_t* samples, std::size_t count) { on_sound(run, samples, count); });

  const int show_status = show::run_show();
  const std::uint64_t presented = headless::presents();
  if (run.progress && presented > 0) show_progress(run, presented, true);

  if (show_status != 0 && run.error.empty())
    run.error = presented == 0 ? std::string("the show did not start (see the line above); ") + module_name +
                                     " must be in the current folder or beside trilldax-capture"
                               : "the show ended with status " + std::to_string(show_status);
  if (run.error.empty() && !run.interrupted && presented != total)
    run.error = "the show presented " + std::to_string(presented) + " frames, not " + std::to_string(total);
  // The sound up to the last present: the title's silence, or the tail after
  // the last update.
  if (run.error.empty()) capture_sound::finish_capture_sound(presented);

  if (run.wav && !capture::close_wav(*run.wav) && run.error.empty()) run.error = run.wav->error;
  if (run.video) {
    if (run.error.empty() && presented > run.from) {
      if (!capture::finish_video(*run.video)) run.error = run.video->error;
    } else {
      capture::abandon_video(*run.video);
      if (run.video_failed && run.error == video_failure && !run.video->error.empty()) run.error = run.video->error;
    }
  }
  if (!run.error.empty()) return failed(run.error);
  if (run.interrupted) {
    std::fprintf(stderr, "trilldax-capture: stopped after %llu frames; the outputs hold what was captured\n",
                 static_cast<unsigned long long>(presented));
    return status_interrupted;
  }
  return 0;
}
