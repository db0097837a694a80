#include "tools/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/headless/capture_sound.h"
#include "tools/write_all.h"

namespace capture {

struct wav_writer {
  int fd = -1;
  std::vector<std::uint8_t> filling;  // the show's thread alone
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint8_t> pending;  // handed to the thread
  bool has_pending = false;
  bool closing = false;
  int error = 0;  // errno of the first failed write
  std::thread thread;

  // A file dropped without close_wav() still ends its thread.
  ~wav_writer() {
    if (!thread.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      closing = true;
      changed.notify_all();
    }
    thread.join();
  }
};

namespace {

constexpr std::uint64_t header_bytes = 44;
constexpr std::uint64_t riff_limit = 0xffffffffu;
constexpr std::size_t block_bytes = 1 << 20;

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The header for data_bytes of sound (at most riff_limit - 36, see wav_fits).
void make_header(std::uint8_t h[header_bytes], std::uint64_t data_bytes) {
  const auto data = static_cast<std::uint32_t>(data_bytes);
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);  // size of the fmt chunk
  put_u16(h + 20, 1);   // PCM
  put_u16(h + 22, capture_sound::channels);
  put_u32(h + 24, capture_sound::rate);
  put_u32(h + 28, capture_sound::rate * capture_sound::frame_bytes);
  put_u16(h + 32, capture_sound::frame_bytes);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data);
}


void fail(wav_file& wav, int err) {
  if (wav.failed) return;
  wav.failed = true;
  wav.error = "cannot write " + wav.path + ": " + std::strerror(err);
}

void write_blocks(wav_writer& w) {
  std::unique_lock<std::mutex> hold(w.lock);
  for (;;) {
    w.changed.wait(hold, [&] { return w.has_pending || w.closing; });
    if (!w.has_pending) return;
    hold.unlock();
    const int err = w.error == 0 ? write_all(w.fd, w.pending.data(), w.pending.size()) : 0;
    hold.lock();
    if (err != 0 && w.error == 0) w.error = err;
    w.pending.clear();
    w.has_pending = false;
    w.changed.notify_all();
  }
}

// Hands the filled block to the thread, once it has written the last one.
void hand_over(wav_writer& w) {
  std::unique_lock<std::mutex> hold(w.lock);
  w.changed.wait(hold, [&] { return !w.has_pending; });
  std::swap(w.filling, w.pending);
  w.has_pending = true;
  w.changed.notify_all();
}

int writer_error(wav_writer& w) {
  std::lock_guard<std::mutex> hold(w.lock);
  return w.error;
}

}  // namespace

bool wav_fits(std::uint64_t frames) {
  return frames <= (riff_limit - (header_bytes - 8)) / capture_sound::frame_bytes;
}

bool open_wav(wav_file& wav, const std::string& path, std::uint64_t expected_frames) {
  wav = wav_file{};
  wav.path = path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    fail(wav, errno);
    return false;
  }
  std::uint8_t header[header_bytes];
  make_header(header, expected_frames * capture_sound::frame_bytes);
  if (const int err = write_all(fd, header, header_bytes); err != 0) {
    ::close(fd);
    fail(wav, err);
    return false;
  }
  wav.writer = std::make_shared<wav_writer>();
  wav.writer->fd = fd;
  wav.writer->filling.reserve(block_bytes);
  wav.writer->pending.reserve(block_bytes);
  wav.writer->thread = std::thread(write_blocks, std::ref(*wav.writer));
  return true;
}

void write_wav(wav_file& wav, const std::int16_t* samples, std::size_t count) {
  if (!wav.writer || wav.failed) return;
  wav_writer& w = *wav.writer;
  const std::size_t values = count * capture_sound::channels;
  const std::size_t at = w.filling.size();
  w.filling.resize(at + values * 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(w.filling.data() + at, samples, values * 2);
  } else {
    for (std::size_t i = 0; i < values; ++i) put_u16(&w.filling[at + i * 2], static_cast<std::uint16_t>(samples[i]));
  }
  wav.frames += count;
  if (w.filling.size() >= block_bytes) {
    hand_over(w);
    if (const int err = writer_error(w); err != 0) fail(wav, err);
  }
}

bool close_wav(wav_file& wav) {
  if (!wav.writer) return !wav.failed;
  wav_writer& w = *wav.writer;
  if (!w.filling.empty()) hand_over(w);
  {
    std::lock_guard<std::mutex> hold(w.lock);
    w.closing = true;
    w.changed.notify_all();
  }
  w.thread.join();
  if (w.error != 0) fail(wav, w.error);
  if (!wav.failed) {
    std::uint8_t header[header_bytes];
    make_header(header, wav.frames * capture_sound::frame_bytes);
    if (::pwrite(w.fd, header, header_bytes, 0) != static_cast<ssize_t>(header_bytes)) fail(wav, errno);
  }
  if (::close(w.fd) != 0) fail(wav, errno);
  wav.writer.reset();
  return !wav.failed;
}

}  // namespace capture
