#include "tools/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/frame_files.h"
#include "tools/write_all.h"

extern char** environ;

namespace capture {
namespace {

namespace fs = std::filesystem;

// How many of ffmpeg's last lines an error shows.
constexpr std::size_t shown_log_lines = 6;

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

std::string last_lines(const std::string& path) {
  std::ifstream in(path);
  std::deque<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    lines.push_back(line);
    if (lines.size() > shown_log_lines) lines.pop_front();
  }
  std::string text;
  for (const auto& line : lines) text += "\n  ffmpeg: " + line;
  return text;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was stopped by signal ") + strsignal(WTERMSIG(status));
  return "ended abnormally";
}

// Starts argv[0] with stdin from in_fd (or /dev/null when -1) and stdout and
// stderr into the log. SIGPIPE, which the capture ignores, is set back to
// its default for the child.
pid_t spawn(const std::vector<std::string>& args, int in_fd, const std::string& log, std::string& error) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The encoders get a process group of their own: a Ctrl+C at the terminal
  // reaches the capture alone, which then ends its encoders in order and
  // leaves a complete file, instead of killing them mid-stream.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int err = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) {
    error = "cannot start " + args[0] + ": " + std::strerror(err);
    return -1;
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Frames a segment holds: 5 s of show. Shorter costs more key frames and
// encoder starts; longer costs memory (encoders x segment_frames x 64768).
constexpr std::uint64_t segment_frames = 350;


std::string segment_name(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "segment-%05zu", index);
  return name;
}

}  // namespace

// One segment: its queue of frames (indices then DAC) and its encoder.
struct segment {
  std::size_t index = 0;
  std::string file, log;
  std::deque<std::vector<std::uint8_t>> frames;  // guarded by the pool's lock
  bool closed = false;                           // no more frames will come
  std::string error;                             // set by its worker alone
  bool finished = false;                         // its worker is done (pool's lock)
  std::thread worker;
};

struct encoder_pool {
  std::string ffmpeg, folder;
  unsigned encoders = 1;
  std::size_t limit = 0;  // frames waiting in memory at most
  std::mutex lock;
  std::condition_variable changed;
  std::size_t queued = 0;
  std::vector<std::vector<std::uint8_t>> spare;  // frame buffers to reuse
  std::vector<std::unique_ptr<segment>> segments;
  segment* current = nullptr;
  std::uint64_t in_current = 0;
  unsigned running = 0;  // segments whose worker has not finished
  bool failed = false;
  // The sound encoder, fed from the show's thread alone.
  pid_t sound_pid = -1;
  int sound_pipe = -1;
  std::string sound_file, sound_log, sound_error;
};

namespace {

void encode_segment(encoder_pool& pool, segment& seg) {
  int fds[2] = {-1, -1};
  pid_t pid = -1;
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    seg.error = std::string("cannot make a pipe: ") + std::strerror(errno);
  } else {
    // A larger pipe lets the encoder take several frames at a time.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    const std::vector<std::string> args = {
        pool.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
        "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200", "-framerate", "125875/1796",
        "-i", "pipe:0",
        "-vf", "scale=1600:1200:flags=neighbor,setsar=1",
        "-c:v", "libx264", "-preset", "superfast", "-crf", "20", "-bf", "0", "-pix_fmt", "yuv420p",
        "-y", "file:" + seg.file};
    pid = spawn(args, fds[0], seg.log, seg.error);
    ::close(fds[0]);
  }
  const int fd = fds[1];

  std::vector<std::uint8_t> rgb(rgb_bytes);
  for (;;) {
    std::vector<std::uint8_t> frame;
    {
      std::unique_lock<std::mutex> hold(pool.lock);
      pool.changed.wait(hold, [&] { return !seg.frames.empty() || seg.closed; });
      if (seg.frames.empty()) break;
      frame = std::move(seg.frames.front());
      seg.frames.pop_front();
    }
    if (pid >= 0 && seg.error.empty()) {
      to_rgb(frame.data(), frame.data() + index_bytes, rgb.data());
      // Most often EPIPE: the encoder has ended; its status says why.
      if (const int err = write_all(fd, rgb.data(), rgb.size()); err != 0)
        seg.error = std::string("cannot send frames to the video encoder: ") + std::strerror(err);
    }
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.queued -= 1;
    pool.spare.push_back(std::move(frame));
    if (!seg.error.empty()) pool.failed = true;  // ends the show early
    pool.changed.notify_all();
  }
  if (fd >= 0) ::close(fd);
  if (pid >= 0) {
    const int status = wait_for(pid);
    if (status != 0) seg.error = "the video encoder (ffmpeg) " + describe(status) + last_lines(seg.log);
  }
  std::lock_guard<std::mutex> hold(pool.lock);
  pool.running -= 1;
  seg.finished = true;
  if (!seg.error.empty()) pool.failed = true;
  pool.changed.notify_all();
}

// No more sound: ends the sound encoder and waits for it. Its error or "".
std::string end_sound(encoder_pool& pool) {
  if (pool.sound_pipe >= 0) ::close(pool.sound_pipe);
  pool.sound_pipe = -1;
  if (pool.sound_pid >= 0) {
    const int status = wait_for(pool.sound_pid);
    pool.sound_pid = -1;
    if (status != 0)
      pool.sound_error = "the sound encoder (ffmpeg) " + describe(status) + last_lines(pool.sound_log);
  }
  return pool.sound_error;
}

// No more frames: ends every encoder and waits for them. The first failed
// segment's error, then the sound's, or "".
std::string end_encoders(encoder_pool& pool) {
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    for (auto& seg : pool.segments) seg->closed = true;
    pool.current = nullptr;
    pool.changed.notify_all();
  }
  for (auto& seg : pool.segments)
    if (seg->worker.joinable()) seg->worker.join();
  const std::string sound = end_sound(pool);
  for (auto& seg : pool.segments)
    if (!seg->error.empty()) return seg->error;
  return sound;
}

void remove_folder(video_encoder& enc) {
  if (enc.folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(enc.folder, ignored);
  enc.folder.clear();
}

}  // namespace

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat info{};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

bool video_extension_known(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext == ".mp4" || ext == ".m4v" || ext == ".mov";
}


bool start_video(video_encoder& enc, const std::string& ffmpeg, const std::string& output) {
  enc = video_encoder{};
  enc.ffmpeg = ffmpeg;
  enc.output = output;
  fs::path parent = fs::path(output).parent_path();
  if (parent.empty()) parent = ".";
  std::string pattern = (parent / ".trilldax-capture-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail(enc, "cannot write in " + parent.string() + ": " + std::strerror(errno));
    return false;
  }
  enc.folder = pattern;
  enc.pool = std::make_shared<encoder_pool>();
  enc.pool->ffmpeg = ffmpeg;
  enc.pool->folder = enc.folder;
  // About two and a half cores each: half the cores in encoders leaves room
  // for their threads and the show.
  enc.pool->encoders = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
  enc.pool->limit = enc.pool->encoders * segment_frames;

  encoder_pool& pool = *enc.pool;
  pool.sound_file = enc.folder + "/sound.m4a";
  pool.sound_log = enc.folder + "/sound.log";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    fail(enc, std::string("cannot make a pipe: ") + std::strerror(errno));
    remove_folder(enc);
    return false;
  }
  const char* order = std::endian::native == std::endian::little ? "s16le" : "s16be";
  const std::vector<std::string> args = {
      ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
      "-f", order, "-ar", "44100", "-ac", "2", "-i", "pipe:0",
      "-c:a", "aac", "-b:a", "192k", "-y", "file:" + pool.sound_file};
  std::string error;
  pool.sound_pid = spawn(args, fds[0], pool.sound_log, error);
  ::close(fds[0]);
  pool.sound_pipe = fds[1];
  if (pool.sound_pid < 0) {
    ::close(pool.sound_pipe);
    pool.sound_pipe = -1;
    fail(enc, error);
    remove_folder(enc);
    return false;
  }
  return true;
}

void send_video_sound(video_encoder& enc, const std::int16_t* samples, std::size_t count) {
  if (enc.failed || !enc.pool || enc.pool->sound_pipe < 0) return;
  encoder_pool& pool = *enc.pool;
  if (!pool.sound_error.empty()) return;
  if (const int err = write_all(pool.sound_pipe, reinterpret_cast<const std::uint8_t*>(samples), count * 4);
      err != 0) {
    // Most often EPIPE: the encoder has ended; its status says why.
    pool.sound_error = std::string("cannot send the sound to its encoder: ") + std::strerror(err);
    enc.failed = true;
  }
}

void send_video_frame(video_encoder& enc, const std::uint8_t* frame, const std::uint8_t* dac) {
  if (enc.failed || !enc.pool) return;
  encoder_pool& pool = *enc.pool;
  std::unique_lock<std::mutex> hold(pool.lock);
  if (pool.current == nullptr || pool.in_current == segment_frames) {
    if (pool.current != nullptr) pool.current->closed = true;
    pool.changed.notify_all();
    pool.changed.wait(hold, [&] { return pool.running < pool.encoders || pool.failed; });
    // Finished workers are joined as the capture goes, so an hour of video
    // does not keep hundreds of spent thread stacks until the end. A worker
    // marked finished has already let go of the lock and only returns.
    for (auto& done : pool.segments)
      if (done->finished && done->worker.joinable()) done->worker.join();
    if (!pool.failed) {
      auto seg = std::make_unique<segment>();
      seg->index = pool.segments.size();
      seg->file = pool.folder + "/" + segment_name(seg->index) + ".mp4";
      seg->log = pool.folder + "/" + segment_name(seg->index) + ".log";
      pool.current = seg.get();
      pool.in_current = 0;
      pool.running += 1;
      seg->worker = std::thread(encode_segment, std::ref(pool), std::ref(*seg));
      pool.segments.push_back(std::move(seg));
    }
  }
  pool.changed.wait(hold, [&] { return pool.queued < pool.limit || pool.failed; });
  if (pool.failed) {
    enc.failed = true;  // finish_video or abandon_video give the reason
    return;
  }
  std::vector<std::uint8_t> buffer;
  if (!pool.spare.empty()) {
    buffer = std::move(pool.spare.back());
    pool.spare.pop_back();
  }
  buffer.resize(raw_bytes);
  std::copy(frame, frame + index_bytes, buffer.begin());
  std::copy(dac, dac + dac_bytes, buffer.begin() + index_bytes);
  pool.current->frames.push_back(std::move(buffer));
  pool.queued += 1;
  pool.in_current += 1;
  pool.changed.notify_all();
}

bool finish_video(video_encoder& enc) {
  const std::string error = enc.pool ? end_encoders(*enc.pool) : std::string("no frames were encoded");
  if (!error.empty()) {
    enc.failed = false;
    fail(enc, error);
    remove_folder(enc);
    return false;
  }
  // The segments, in order, for ffmpeg's concat reader: plain names in the
  // list's own folder.
  const std::string list = enc.folder + "/segments.txt";
  {
    std::ofstream out(list);
    for (const auto& seg : enc.pool->segments) out << "file '" << segment_name(seg->index) << ".mp4'\n";
    if (!out) {
      fail(enc, "cannot write " + list);
      remove_folder(enc);
      return false;
    }
  }
  const std::string log = enc.folder + "/join.log";
  std::vector<std::string> args = {enc.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
                                   "-f", "concat", "-i", "file:" + list, "-i", "file:" + enc.pool->sound_file,
                                   "-map", "0:v:0", "-map", "1:a:0", "-c", "copy",
                                   // The join's own durations are rounded; frame n is at n refreshes exactly.
                                   "-bsf:v", "setts=pts=N*1796:dts=N*1796", "-video_track_timescale", "125875",
                                   "-movflags", "+faststart", "-y"};
  args.push_back("file:" + enc.output);
  std::string spawn_error;
  const pid_t pid = spawn(args, -1, log, spawn_error);
  if (pid < 0) {
    fail(enc, spawn_error);
  } else {
    const int status = wait_for(pid);
    if (status != 0) fail(enc, "ffmpeg, putting the video and the sound together, " + describe(status) + last_lines(log));
  }
  remove_folder(enc);
  return !enc.failed;
}

void abandon_video(video_encoder& enc) {
  if (enc.pool) {
    const std::string error = end_encoders(*enc.pool);
    if (enc.failed && !error.empty()) enc.error = error;
  }
  remove_folder(enc);
}

}  // namespace capture
