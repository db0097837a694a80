#include "capture/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "assets/assets.h"
#include "capture/checks.h"
#include "capture/clip.h"
#include "capture/frame_files.h"
#include "capture/stop.h"
#include "capture/wav_file.h"
#include "display/vga.h"
#include "host/headless/capture_sound.h"
#include "host/headless/headless.h"
#include "portable/close_requests.h"
#include "portable/console.h"
#include "portable/process.h"
#include "show/module_search.h"
#include "show/program.h"

namespace capture {

namespace {

using capture_sound::sound_frames_for;

constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

void say(const std::string& line) { std::fprintf(stderr, "trilldax-capture: %s\n", line.c_str()); }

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
    const std::string error = write_file(dir + "/" + it.name, it.data, it.bytes);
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

// The outputs, and how the capture is going.
struct session {
  std::uint64_t total = 0;
  std::uint64_t from = 0;
  std::uint64_t from_sample = 0;
  std::vector<output_ptr> outputs;
  std::vector<bool> failed;  // an output's own failure, by index
  // After a failure, the frame where the capture ended: the outputs hold the
  // frames before it and their sound, and the show is ended as soon as it may.
  std::uint64_t end = never;
  std::vector<std::string> failures;  // what failed, a line each
  std::string out_of_memory;          // what ran out, or ""
  std::string stopped_by;             // the close request that stopped it, or ""
  bool progress = false;
  std::chrono::steady_clock::time_point started, last_shown;
};

bool ended(const session& s) { return s.end != never; }

// The capture ends at frame `at`.
void fail_at(session& s, std::uint64_t at, const std::string& message) {
  if (!message.empty()) s.failures.push_back(message);
  if (ended(s)) return;
  s.end = at;
  headless::press_key_after_presents(0);  // end the show as soon as it may
}

void output_failed(session& s, std::size_t i, std::uint64_t at) {
  s.failed[i] = true;
  // After a stop the show ends anyway, and the others hold every frame shown:
  // an output that could not keep up within the stop's time (or failed)
  // says so when it is finished.
  if (stopping()) {
    if (const std::string error = s.outputs[i]->error(); !error.empty()) s.failures.push_back(error);
    return;
  }
  fail_at(s, at, s.outputs[i]->error());
}

void show_progress(session& s, std::uint64_t done, bool last) {
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - s.last_shown < std::chrono::milliseconds(250)) return;
  s.last_shown = now;
  const double elapsed = std::chrono::duration<double>(now - s.started).count();
  const double speed = elapsed > 0 ? show_seconds(done) / elapsed : 0;
  const double left = speed > 0 ? show_seconds(s.total - done) / speed : 0;
  std::fprintf(stderr, "\rframe %llu of %llu  %.0fx real time  %s left  ", static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(s.total), speed, clock_text(left).c_str());
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void note_stop(session& s) {
  if (s.stopped_by.empty() && stopping()) {
    s.stopped_by = portable::close_request_name();
    headless::press_key_after_presents(0);
  }
}

void on_frame(session& s, const std::uint8_t* frame, const std::uint8_t* dac) {
  const std::uint64_t number = headless::presents() - 1;
  note_stop(s);
  if (s.progress) show_progress(s, number + 1, false);
  if (number < s.from || number >= s.end) return;
  for (std::size_t i = 0; i < s.outputs.size(); ++i)
    if (!s.failed[i] && !s.outputs[i]->frame(number, frame, dac)) output_failed(s, i, number);
}

void on_sound(session& s, const std::int16_t* samples, std::size_t count) {
  // The position of this piece: what was handed out before it; and the part
  // of it that belongs to the frames captured.
  const std::uint64_t start = capture_sound::sound_frames_written();
  const std::uint64_t stop = ended(s) ? sound_frames_for(s.end) : never;
  if (start + count <= s.from_sample || start >= stop) return;
  const std::uint64_t skip = start < s.from_sample ? s.from_sample - start : 0;
  samples += skip * capture_sound::channels;
  count -= static_cast<std::size_t>(skip);
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, stop - (start + skip)));
  for (std::size_t i = 0; i < s.outputs.size(); ++i)
    // The frames presented so far are whole in the other outputs.
    if (!s.failed[i] && !s.outputs[i]->sound(samples, count)) output_failed(s, i, headless::presents());
}

// Runs a sink's work; out of memory, the capture ends there.
template <class Work>
void guarded(session& s, Work work) {
  if (!s.out_of_memory.empty()) return;
  try {
    work();
  } catch (const std::bad_alloc&) {
    s.out_of_memory = "out of memory";
    fail_at(s, 0, "");
  } catch (const std::system_error& e) {
    // A thread that could not be started: the resources it needs are gone.
    s.out_of_memory = std::string("out of memory (") + e.what() + ")";
    fail_at(s, 0, "");
  }
}

// Opens the outputs, the video's with its lanes; the line that says why not.
std::string open_outputs(session& s, const plan& p) {
  const request& r = p.req;
  std::string error;
  const auto add = [&](output_ptr out) {
    if (!out) return false;
    s.outputs.push_back(std::move(out));
    return true;
  };
  if (!r.raw.empty()) add(make_raw_output(r.raw));
  if (!r.png.empty()) add(make_png_output(r.png));
  if (!r.wav.empty() && !add(make_wav_output(r.wav, error))) return error;
  if (!r.video.empty() && !add(make_video_output(r.video, r.video_format, p.lanes, error))) return error;
  if (!r.clip.empty() && !add(make_clip_output(r.clip, error))) return error;
  s.failed.assign(s.outputs.size(), false);
  return {};
}

// Runs the show on the headless host into the outputs, with the music found
// as trilldax finds it (show/module_search.h); the frames presented.
std::uint64_t run_show(session& s) {
  s.progress = portable::is_terminal(stderr);
  s.started = s.last_shown = std::chrono::steady_clock::now();

  headless::reset();
  headless::press_key_after_presents(s.total);
  headless::set_sound_outputs({&capture_sound::driver});
  headless::set_frame_sink([&s](const std::uint8_t* frame, const std::uint8_t* dac) {
    guarded(s, [&] { on_frame(s, frame, dac); });
  });
  capture_sound::reset_capture_sound([&s](const std::int16_t* samples, std::size_t count) {
    guarded(s, [&] { on_sound(s, samples, count); });
  });

  const show::module_search module = show::find_show_module();
  const int show_status = show::run_show(show::load_path(module));
  const std::uint64_t presented = headless::presents();
  note_stop(s);
  if (s.progress && presented > 0) show_progress(s, presented, true);

  if (show_status != 0 && module.path.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", show::module_not_found_line("trilldax-capture", show::module_file, module).c_str());
  }
  if (show_status != 0)
    fail_at(s, presented, presented == 0 ? "the show did not start (see the lines above)"
                                         : "the show ended with status " + std::to_string(show_status));
  if (!ended(s) && s.stopped_by.empty() && presented != s.total)
    fail_at(s, presented, "the show presented " + std::to_string(presented) + " frames, not " +
                              std::to_string(s.total));
  // The sound up to the end of the last frame captured: the title's silence,
  // or the tail after the last update.
  guarded(s, [&] { capture_sound::finish_capture_sound(std::min(presented, s.end)); });
  return presented;
}

// Completes each output on its own: after a failure elsewhere an output
// still holds the frames captured, whole; one that failed leaves what it can.
// Nothing is put in place when no frame was captured. Notes on what was left
// go to notes.
void close_outputs(session& s, std::uint64_t presented, std::vector<std::string>& notes) {
  const std::uint64_t last = std::min(presented, s.end);
  const bool captured = last > s.from;
  std::vector<std::string> holding;
  for (auto& out : s.outputs) {
    if (!captured) {
      out->abandon();
      continue;
    }
    const finished f = out->finish();
    if (f.whole) holding.push_back(out->name());
    if (!f.error.empty()) s.failures.push_back(f.error);
    if (!f.note.empty()) notes.push_back(f.note);
  }
  if (!s.failures.empty() && captured && !holding.empty()) {
    std::string where;
    for (const auto& name : holding) where += (where.empty() ? "" : ", ") + name;
    notes.push_back("frames " + std::to_string(s.from) + " to " + std::to_string(last - 1) +
                    " were captured before the failure and are whole in " + where);
  }
}

result capture_show(const plan& p) {
  portable::ignore_broken_pipes();  // a write to an ended encoder fails with EPIPE instead
  // A closed terminal (SIGHUP) or Ctrl+\ (SIGQUIT) ends the capture as Ctrl+C
  // and SIGTERM do: the encoders are ended in order, the outputs completed
  // and the private folders removed. Every one of them, a second one too.
  portable::watch_close_requests({.hang_up_and_quit = true, .second_ends = false});

  session s;
  s.total = p.req.frames;
  s.from = p.req.from;
  s.from_sample = sound_frames_for(s.from);
  if (const std::string error = open_outputs(s, p); !error.empty()) {
    for (auto& out : s.outputs) out->abandon();
    say(error);
    return {status_failed, 0};
  }
  const std::uint64_t presented = run_show(s);
  if (s.out_of_memory.empty() && ran_out_of_memory()) s.out_of_memory = "out of memory";
  if (!s.out_of_memory.empty()) {
    for (auto& out : s.outputs) out->abandon();
    say(s.out_of_memory + ": the capture was given up, and no output of it was put in place");
    return {status_failed, presented};
  }
  std::vector<std::string> notes;
  close_outputs(s, presented, notes);
  s.outputs.clear();
  note_stop(s);
  if (!s.failures.empty()) {
    for (const auto& line : s.failures) say(line);
    for (const auto& line : notes) say(line);
    return {status_failed, presented};
  }
  for (const auto& line : notes) say(line);
  if (!s.stopped_by.empty() && presented <= s.from) {
    say("stopped after " + std::to_string(presented) + " frames by " + s.stopped_by + ", before frame " +
        std::to_string(s.from) + ": nothing was written");
    return {status_stopped, presented};
  }
  if (!s.stopped_by.empty()) {
    say("stopped after " + std::to_string(presented) + " frames by " + s.stopped_by +
        "; the outputs hold what was captured");
    return {status_stopped, presented};
  }
  return {status_done, presented};
}

}  // namespace

result run(const request& req) {
  plan p;
  try {
    if (const auto refused = check_request(req, p)) {
      say(refused->line);
      return {refused->status, 0};
    }
    if (!p.req.dump_assets.empty())
      if (auto e = dump_assets(p.req.dump_assets); !e.empty()) {
        say(e);
        return {status_failed, 0};
      }
    if (p.req.frames == 0) return {status_done, 0};
    return capture_show(p);
  } catch (const std::bad_alloc&) {
    say("out of memory: the capture was given up, and no output of it was put in place");
  } catch (const std::system_error& e) {
    // A thread that could not be started (out of memory for its stack), or
    // a file system call that failed where none was expected.
    const bool memory = e.code() == std::errc::resource_unavailable_try_again;
    say((memory ? std::string("out of memory (") + e.what() + ")" : std::string(e.what())) +
        ": the capture was given up, and no output of it was put in place");
  }
  return {status_failed, 0};
}

}  // namespace capture
