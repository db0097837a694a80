#include "tools/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/frame_files.h"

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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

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

void close_pipe(video_encoder& enc) {
  if (enc.pipe >= 0) ::close(enc.pipe);
  enc.pipe = -1;
}

// Closes the encoder's input and waits for it; false with the error set if
// it did not end well.
bool end_encoder(video_encoder& enc) {
  close_pipe(enc);
  if (enc.pid < 0) return !enc.failed;
  const int status = wait_for(enc.pid);
  enc.pid = -1;
  if (status != 0) {
    enc.failed = false;  // the encoder's own account says more than a broken pipe
    fail(enc, "the video encoder (ffmpeg) " + describe(status) + last_lines(enc.log));
    return false;
  }
  return !enc.failed;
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
  return ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".mkv";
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
  enc.video = enc.folder + "/video.mp4";
  enc.log = enc.folder + "/ffmpeg.log";

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    fail(enc, std::string("cannot make a pipe: ") + std::strerror(errno));
    remove_folder(enc);
    return false;
  }
  // A larger pipe lets the encoder take a whole frame or more at a time.
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);

  const std::vector<std::string> args = {
      ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
      "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200", "-framerate", "125875/1796",
      "-i", "pipe:0",
      "-vf", "scale=1600:1200:flags=neighbor,setsar=1",
      "-c:v", "libx264", "-preset", "veryfast", "-tune", "animation", "-crf", "18", "-pix_fmt", "yuv420p",
      "-y", "file:" + enc.video};
  std::string error;
  enc.pid = spawn(args, fds[0], enc.log, error);
  ::close(fds[0]);
  enc.pipe = fds[1];
  if (enc.pid < 0) {
    fail(enc, error);
    close_pipe(enc);
    remove_folder(enc);
    return false;
  }
  return true;
}

void send_video_frame(video_encoder& enc, const std::uint8_t* rgb) {
  if (enc.failed || enc.pipe < 0) return;
  std::size_t left = rgb_bytes;
  const std::uint8_t* p = rgb;
  while (left > 0) {
    const ssize_t done = ::write(enc.pipe, p, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      // Most often EPIPE: the encoder has ended; end_encoder says why.
      fail(enc, std::string("cannot send frames to the video encoder: ") + std::strerror(errno));
      return;
    }
    p += done;
    left -= static_cast<std::size_t>(done);
  }
}

bool finish_video(video_encoder& enc, const std::string& wav) {
  if (!end_encoder(enc)) {
    remove_folder(enc);
    return false;
  }
  std::vector<std::string> args = {enc.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
                                   "-i", "file:" + enc.video, "-i", "file:" + wav,
                                   "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"};
  if (extension_of(enc.output) != ".mkv") {
    args.push_back("-movflags");
    args.push_back("+faststart");
  }
  args.push_back("-y");
  args.push_back("file:" + enc.output);
  std::string error;
  const pid_t pid = spawn(args, -1, enc.log, error);
  if (pid < 0) {
    fail(enc, error);
    remove_folder(enc);
    return false;
  }
  const int status = wait_for(pid);
  if (status != 0) fail(enc, "ffmpeg, putting the video and the sound together, " + describe(status) + last_lines(enc.log));
  remove_folder(enc);
  return !enc.failed;
}

void abandon_video(video_encoder& enc) {
  close_pipe(enc);
  if (enc.pid >= 0) {
    wait_for(enc.pid);
    enc.pid = -1;
  }
  remove_folder(enc);
}

}  // namespace capture
