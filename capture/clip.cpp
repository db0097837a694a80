/*
 * Feeds the show's frames as RGB through a pipe to one ffmpeg child, which scales them up and
 * writes an animated picture inside a hidden folder next to the wanted name. open() makes the
 * folder, the pipe and the child in that order, and frame() converts and sends. finish() ends the
 * input, waits for the child and moves the file to its name. A failed send is only noted in
 * failed_, late_ and error_; finish() turns them into the result.
 */
#include "capture/clip.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "capture/frame_files.h"
#include "capture/output_file.h"
#include "capture/spawn.h"
#include "capture/stop.h"
#include "display/vga.h"
#include "portable/files.h"
#include "portable/paths.h"
#include "portable/process.h"

namespace capture {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t shown_log_lines = 6;

// The dot stays in the result: "show.PNG" gives ".png". The cast to unsigned char is needed
// because tolower is undefined for a negative char.
std::string lower_extension(const std::string& path) {
  std::string ext = portable::text_of(portable::path_of(path).extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The frame rate is passed as a fraction of two whole numbers, so it is not rounded.
std::vector<std::string> clip_encoder(clip_kind kind, const std::string& file) {
  const std::string size = std::to_string(clip_width) + ":" + std::to_string(clip_height);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
                                   "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200",
                                   "-framerate", std::to_string(display::ticks_per_second) + "/" +
                                                     std::to_string(display::ticks_per_refresh),
                                   "-i", "pipe:0", "-vf", "scale=" + size + ":flags=neighbor"};
  // The format is named with -f, since ffmpeg would take a .png name for still pictures. Zero for
  // -loop and -plays means repeat without end.
  if (kind == clip_kind::webp)
    args.insert(args.end(), {"-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0", "-f", "webp"});
  else
    args.insert(args.end(), {"-c:v", "apng", "-plays", "0", "-f", "apng"});
  // The file: prefix keeps ffmpeg from reading a colon in the path as the end of a protocol name.
  args.push_back("file:" + file);
  return args;
}

class clip_output : public output {
 public:
  std::string name() const override { return path_; }

  // Each failure takes away what the steps before it made, so false leaves no pipe or folder
  // behind.
  bool open(const std::string& path, std::string& error) {
    path_ = path;
    kind_ = clip_kind_of(path);
    folder_ = make_hidden_folder(folder_of(path), error);
    if (folder_.empty()) return false;
    file_ = folder_ + "/clip" + lower_extension(path);
    int fds[2];
    if (std::error_code ec; !portable::make_input_pipe(fds, 1 << 20, ec)) {
      error = "cannot make a pipe: " + ec.message();
      remove_folder();
      return false;
    }
    encoder_ = start_child(clip_encoder(kind_, file_), fds[0], error);
    // The child has its own copy of the read end. Were this one kept open, a write after the
    // encoder's death would fill the pipe and block instead of failing.
    portable::close_file(fds[0]);
    pipe_ = fds[1];
    if (encoder_.pid == portable::no_process) {
      close_pipe();
      remove_folder();
      return false;
    }
    rgb_.resize(rgb_bytes);
    return true;
  }

  // After one failed send each later call returns false without touching the pipe. The three
  // failing cases leave the switch by break and meet at failed_ = true.
  bool frame(std::uint64_t, const std::uint8_t* indices, const std::uint8_t* dac) override {
    if (failed_) return false;
    to_rgb(indices, dac, rgb_.data());
    std::error_code ec;
    switch (send_to_child(pipe_, rgb_.data(), rgb_.size(), ec)) {
      case sent::all: frames_ += 1; return true;
      // Most often EPIPE: the encoder has ended; its status says why.
      case sent::broken: error_ = "cannot send frames to the clip's encoder: " + ec.message(); break;
      case sent::stalled:
        error_ = "the clip's encoder (ffmpeg) took no frame for " + std::to_string(stall_limit.count()) +
                 " s: it has stalled";
        kill_child(encoder_);
        break;
      case sent::late: late_ = true; break;
    }
    failed_ = true;
    return false;
  }

  // Empty even after a failed frame, because the full reason is known only once the encoder's
  // status has been read; finish() gives it.
  std::string error() const override { return {}; }

  finished finish() override {
    // Closing the pipe is the encoder's end of input. It must come before the wait, or ffmpeg
    // would go on waiting for frames.
    close_pipe();
    std::string error = error_;
    if (late_) {
      kill_child(encoder_);
    } else if (encoder_.pid != portable::no_process) {
      waited how = waited::ended;
      // A status other than 0 replaces the text of a broken pipe; with status 0 that text stays,
      // and so the file is not put in place.
      const int status = finish_child(encoder_, how, true);
      if (how == waited::late) late_ = true;
      else if (how == waited::stalled)
        error = "the clip's encoder (ffmpeg) did not end within " + std::to_string(stall_limit.count()) +
                " s of its last frame" + last_lines(encoder_, shown_log_lines, "ffmpeg");
      else if (status != 0)
        error = "the clip's encoder (ffmpeg) " + describe(status) + last_lines(encoder_, shown_log_lines, "ffmpeg");
    }
    if (late_) {
      remove_folder();
      return {false, {}, path_ + " was not written: its encoder did not finish within " +
                             std::to_string(stop_budget.count() / 1000) +
                             " s of the stop; any earlier file of that name is as it was"};
    }
    // The move comes before the folder is removed, since file_ lies in it.
    if (error.empty() && !failed_) error = move_into_place(file_, path_);
    remove_folder();
    if (error.empty() && !failed_) return {true, {}, {}};
    return {false, error, {}};
  }

  // Also run by the destructor, after finish() or a failed open(); the pipe and the folder are
  // then already marked as gone and are left alone.
  void abandon() override {
    close_pipe();
    kill_child(encoder_);
    remove_folder();
  }

  ~clip_output() override { abandon(); }

 private:
  // Setting pipe_ to -1 keeps a second call from closing another file that has since been given
  // the same number.
  void close_pipe() {
    if (pipe_ >= 0) portable::close_file(pipe_);
    pipe_ = -1;
  }
  void remove_folder() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(portable::path_of(folder_), ignored);
    folder_.clear();
  }

  std::string path_, folder_, file_, error_;
  clip_kind kind_ = clip_kind::unknown;
  child encoder_;
  int pipe_ = -1;
  std::vector<std::uint8_t> rgb_;
  std::uint64_t frames_ = 0;
  bool failed_ = false, late_ = false;
};

}  // namespace

clip_kind clip_kind_of(const std::string& path) {
  const std::string ext = lower_extension(path);
  if (ext == ".webp") return clip_kind::webp;
  if (ext == ".apng" || ext == ".png") return clip_kind::apng;
  return clip_kind::unknown;
}

// What one encoder held at 1600 x 1200 (docs/capture.md), with room above it.
std::uint64_t clip_memory() { return 200u << 20; }

// For 1000 frames, 6 MB as WebP and 30 MB as APNG; an unknown kind gets the larger figure.
std::uint64_t clip_bytes_expected(clip_kind kind, std::uint64_t frames) {
  return frames * (kind == clip_kind::webp ? 6000 : 30000);
}

output_ptr make_clip_output(const std::string& path, std::string& error) {
  auto clip = std::make_unique<clip_output>();
  if (!clip->open(path, error)) return nullptr;
  return clip;
}

}  // namespace capture
