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
//                    default, shown 1600 x 1200; see capture/video.h)
//   --video-chroma C 420 (the default) or 444, full chroma
//   --from F         write frames F and later only (and the sound from the
//                    start of frame F); the show still runs from the start
//   --dump-assets D  the embedded assets in their stored layouts
//
// Outputs are checked before the show starts: a file output that is a
// folder, or whose folder is missing or takes no new files, is refused, as is
// a frame folder that cannot be made (a missing one is made inside an
// existing folder). Every file is written under a hidden name beside its own
// and renamed to it only once whole (capture/output_file.h), so a capture that
// fails leaves any earlier file of that name as it was. The show's console
// lines go to stdout as it prints them; a progress line goes to stderr when
// stderr is a terminal. zozoro.mod is read from the current folder, else
// from the folder of this executable, else from the installed data folder
// (show/module_search.h).
//
// When one output fails (a full disk, an encoder that ends), the show is
// ended there and each other output is completed on its own, holding the
// frames before the failure and their sound; the one that failed is not put
// in place, except a WAV cut short, which says in its header what it holds
// and is left only where it replaces no earlier file.
//
// Exit status: 0 done; 1 the capture failed (a write, the encoder, the show's
// start), said on stderr, with what each output holds; 2 bad arguments or a
// bad output, one line on stderr, before the show starts; 130 stopped by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT (on Windows by Ctrl+C, Ctrl+Break or the
// console's close), with the outputs complete up to the last frame shown.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/vga.h"
#include "host/headless/capture_sound.h"
#include "host/headless/headless.h"
#include "portable/close_requests.h"
#include "portable/console.h"
#include "portable/process.h"
#include "show/module_search.h"
#include "show/program.h"
#include "capture/frame_files.h"
#include "capture/output_file.h"
#include "capture/video.h"
#include "capture/wav_file.h"

namespace {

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

// Everything the capture writes, and how it is going.
struct capture_run {
  std::uint64_t total = 0;
  std::uint64_t from = 0;
  std::uint64_t from_sample = 0;
  std::string raw_dir, png_dir;
  std::optional<capture::wav_file> wav;  // the user's WAV
  std::optional<capture::video_encoder> video;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(capture::rgb_bytes);
  // After a failure, the frame where the capture ended: the outputs hold the
  // frames before it and their sound, and the show is ended as soon as it may.
  std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::string> failures;  // what failed, a line each
  bool video_failed = false;          // its encoder says why when it is ended
  std::string stopped_by;             // the signal (the console event) that stopped it, or ""
  // Progress line.
  bool progress = false;
  std::chrono::steady_clock::time_point started, last_shown;
};

bool ended(const capture_run& run) { return run.end != std::numeric_limits<std::uint64_t>::max(); }

// An output failed at frame `at`: the capture ends there.
void fail_at(capture_run& run, std::uint64_t at, const std::string& message) {
  if (!message.empty()) run.failures.push_back(message);
  if (ended(run)) return;
  run.end = at;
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
  if (portable::close_requested() && run.stopped_by.empty()) {
    run.stopped_by = portable::close_request_name();
    headless::press_key_after_presents(0);
  }
  if (run.progress) show_progress(run, number + 1, false);
  if (number < run.from || number >= run.end) return;
  if (!run.raw_dir.empty()) {
    const std::string error = capture::write_raw_frame(capture::frame_path(run.raw_dir, number, "raw"), frame, dac);
    if (!error.empty()) return fail_at(run, number, error);
  }
  if (!run.png_dir.empty()) {
    capture::to_rgb(frame, dac, run.rgb.data());
    const std::string error = capture::write_png_frame(capture::frame_path(run.png_dir, number, "png"), run.rgb.data());
    if (!error.empty()) return fail_at(run, number, error);
  }
  if (run.video && !run.video_failed) {
    capture::send_video_frame(*run.video, frame, dac);
    if (run.video->failed) {
      run.video_failed = true;
      fail_at(run, number, "");
    }
  }
}

void on_sound(capture_run& run, const std::int16_t* samples, std::size_t count) {
  // The position of this piece: what was handed out before it; and the part
  // of it that belongs to the frames captured.
  const std::uint64_t start = capture_sound::sound_frames_written();
  const std::uint64_t stop = ended(run) ? sound_frames_for(run.end) : std::numeric_limits<std::uint64_t>::max();
  if (start + count <= run.from_sample || start >= stop) return;
  const std::uint64_t skip = start < run.from_sample ? run.from_sample - start : 0;
  samples += skip * capture_sound::channels;
  count -= static_cast<std::size_t>(skip);
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, stop - (start + skip)));
  if (run.wav && !run.wav->failed) {
    capture::write_wav(*run.wav, samples, count);
    // The frames presented so far are whole in the other outputs.
    if (run.wav->failed) fail_at(run, headless::presents(), run.wav->error);
  }
  if (run.video && !run.video_failed) {
    capture::send_video_sound(*run.video, samples, count);
    if (run.video->failed) {
      run.video_failed = true;
      fail_at(run, headless::presents(), "");
    }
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

#ifdef _WIN32
constexpr const char* ffmpeg_missing =
    "--video needs ffmpeg.exe and ffprobe.exe, and they are neither beside trilldax-capture.exe nor on the PATH "
    "(FFmpeg's Windows build)";
#else
constexpr const char* ffmpeg_missing = "--video needs ffmpeg and ffprobe, and they are not on PATH (Debian package ffmpeg)";
#endif

// Outputs that cannot be made are refused before the show runs; the file
// outputs are replaced by their targets (see output_target).
std::optional<failure> check_outputs(options& opt) {
  if (!opt.video.empty()) {
    if (!capture::video_extension_known(opt.video))
      return usage("--video " + opt.video + ": give the file a name ending in .mp4, .m4v or .mov");
    if (!capture::ffmpeg_found())
      return usage(ffmpeg_missing);
    const std::string target = capture::output_target(opt.video);
    if (auto e = capture::check_output_file(target, false); !e.empty()) return usage("--video " + opt.video + ": " + e);
    opt.video = target;
  }
  if (!opt.wav.empty()) {
    const std::string target = capture::output_target(opt.wav);
    if (auto e = capture::check_output_file(target, true); !e.empty()) return usage("--wav " + opt.wav + ": " + e);
    opt.wav = target;
  }
  if (!opt.raw.empty())
    if (auto e = capture::prepare_output_folder(opt.raw); !e.empty()) return usage("--raw " + opt.raw + ": " + e);
  if (!opt.png.empty())
    if (auto e = capture::prepare_output_folder(opt.png); !e.empty()) return usage("--png " + opt.png + ": " + e);
  if (!opt.dump_assets.empty())
    if (auto e = capture::prepare_output_folder(opt.dump_assets); !e.empty())
      return usage("--dump-assets " + opt.dump_assets + ": " + e);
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
    if (!capture::open_wav(*run.wav, opt.wav)) return failure{status_failed, run.wav->error};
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
  run.progress = portable::is_terminal(stderr);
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
    fail_at(run, presented, presented == 0 ? "the show did not start (see the lines above)"
                                           : "the show ended with status " + std::to_string(show_status));
  if (!ended(run) && run.stopped_by.empty() && presented != run.total)
    fail_at(run, presented, "the show presented " + std::to_string(presented) + " frames, not " +
                                std::to_string(run.total));
  // The sound up to the end of the last frame captured: the title's silence,
  // or the tail after the last update.
  capture_sound::finish_capture_sound(std::min(presented, run.end));
  return presented;
}

std::string seconds_text(std::uint64_t sample_frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(sample_frames) / capture_sound::rate);
  return text;
}

// Completes each output on its own: after a failure elsewhere an output
// still holds the frames captured, whole; one that failed is not put in
// place. Nothing is put in place when no frame was captured. Notes on what
// was left after a failure go to notes.
void close_outputs(capture_run& run, std::uint64_t presented, std::vector<std::string>& notes) {
  const std::uint64_t last = std::min(presented, run.end);
  const bool captured = last > run.from;
  // The outputs that hold the frames captured, whole (each frame file is).
  std::vector<std::string> holding;
  if (!run.raw_dir.empty()) holding.push_back(run.raw_dir + " (raw frames)");
  if (!run.png_dir.empty()) holding.push_back(run.png_dir + " (PNG frames)");
  if (run.wav) {
    const bool own_failure = run.wav->failed;
    if (!captured) {
      capture::discard_wav(*run.wav);
    } else if (capture::close_wav(*run.wav)) {
      holding.push_back(run.wav->path);
    } else {
      if (!own_failure) run.failures.push_back(run.wav->error);
      if (run.wav->straight)
        notes.push_back(run.wav->path + " is no regular file: the sound went straight into it up to the failure");
      else if (run.wav->kept)
        notes.push_back(run.wav->path + " holds the first " + seconds_text(run.wav->kept_frames) +
                        " of the sound, as its header says");
      else
        notes.push_back(run.wav->path + " was not written: any earlier file of that name is as it was");
    }
  }
  if (run.video) {
    if (run.video_failed || !captured) {
      capture::abandon_video(*run.video);
      if (run.video_failed) run.failures.push_back(run.video->error);
    } else if (capture::finish_video(*run.video)) {
      holding.push_back(run.video->output);
    } else {
      run.failures.push_back(run.video->error);
    }
  }
  if (!run.failures.empty() && captured && !holding.empty()) {
    std::string where;
    for (const auto& name : holding) where += (where.empty() ? "" : ", ") + name;
    notes.push_back("frames " + std::to_string(run.from) + " to " + std::to_string(last - 1) +
                    " were captured before the failure and are whole in " + where);
  }
}

}  // namespace

int main(int argc, char** argv) {
  portable::prepare_console();
  options opt;
  if (const auto done = parse_options(argc, argv, opt)) return *done;
  request req;
  if (const auto f = check_request(opt, req)) return report(*f);
  if (const auto f = check_outputs(opt)) return report(*f);

  if (!opt.dump_assets.empty())
    if (auto e = dump_assets(opt.dump_assets); !e.empty()) return report({status_failed, e});
  if (!req.capturing) return 0;

  portable::ignore_broken_pipes();  // a write to an ended encoder fails with EPIPE instead
  // A closed terminal (SIGHUP) or Ctrl+\ (SIGQUIT) ends the capture as Ctrl+C
  // and SIGTERM do: the encoders are ended in order, the outputs completed
  // and the private folders removed. Every one of them, a second one too.
  portable::watch_close_requests({.hang_up_and_quit = true, .second_ends = false});

  capture_run run;
  if (const auto f = open_outputs(opt, req, run)) {
    if (run.wav) capture::discard_wav(*run.wav);
    return report(*f);
  }
  const std::uint64_t presented = run_show(run);
  std::vector<std::string> notes;
  close_outputs(run, presented, notes);
  if (!run.failures.empty()) {
    for (const auto& line : run.failures) std::fprintf(stderr, "trilldax-capture: %s\n", line.c_str());
    for (const auto& line : notes) std::fprintf(stderr, "trilldax-capture: %s\n", line.c_str());
    return status_failed;
  }
  if (!run.stopped_by.empty() && presented <= run.from) {
    std::fprintf(stderr,
                 "trilldax-capture: stopped after %llu frames by %s, before frame %llu: nothing was written\n",
                 static_cast<unsigned long long>(presented), run.stopped_by.c_str(),
                 static_cast<unsigned long long>(run.from));
    return status_interrupted;
  }
  if (!run.stopped_by.empty()) {
    std::fprintf(stderr, "trilldax-capture: stopped after %llu frames by %s; the outputs hold what was captured\n",
                 static_cast<unsigned long long>(presented), run.stopped_by.c_str());
    return status_interrupted;
  }
  return 0;
}
