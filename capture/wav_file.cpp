#include "capture/wav_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/headless/capture_sound.h"
#include "portable/files.h"
#include "portable/paths.h"
#include "capture/output_file.h"
#include "capture/stop.h"
#include "portable/console.h"
#include "portable/process.h"
#include "capture/write_all.h"

namespace capture {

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

// The header for data_bytes of sound (at most riff_limit - 36, see wav_fits),
// or with unknown_length the one for a stream whose length is not known
// when it starts: both sizes 0xFFFFFFFF, which readers take as "to the end".
void make_header(std::uint8_t h[header_bytes], std::uint64_t data_bytes, bool unknown_length = false) {
  const auto data = unknown_length ? std::uint32_t{0xffffffffu} : static_cast<std::uint32_t>(data_bytes);
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, unknown_length ? data : 36 + data);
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

std::string shown_name(const wav_file& wav) { return wav.path == "-" ? "standard output" : wav.path; }

void fail(wav_file& wav, int err) {
  if (wav.failed) return;
  wav.failed = true;
  wav.error = "cannot write " + shown_name(wav) + ": " + std::strerror(err);
}

// Writes to a target written straight (a pipe, a FIFO, a device), watching
// the stop: after one, what is not taken by the finish deadline is not sent.
// The bytes written; ec on a failure, timed_out at the deadline.
std::size_t write_straight(int fd, const std::uint8_t* p, std::size_t left, std::error_code& ec) {
  std::size_t written = 0;
  while (left > 0) {
    const auto now = clock::now();
    const auto deadline = finish_deadline();
    if (now >= deadline) {
      ec = std::make_error_code(std::errc::timed_out);
      break;
    }
    const auto wait = std::min<clock::duration>(deadline - now, std::chrono::seconds(1));
    const std::size_t done =
        portable::write_to_pipe(fd, p, left, std::chrono::duration_cast<std::chrono::milliseconds>(wait), ec);
    if (ec) break;
    p += done;
    left -= done;
    written += done;
  }
  return written;
}

// Writes the gathered samples, counting what reached the file even when a
// write stops short.
void write_block(wav_file& wav) {
  if (wav.block.empty()) return;
  const std::uint8_t* p = wav.block.data();
  std::size_t left = wav.block.size();
  std::error_code ec;
  while (!wav.failed && left > 0) {
    const std::size_t done =
        wav.straight ? write_straight(wav.fd, p, left, ec) : portable::write_some(wav.fd, p, left, ec);
    if (ec == std::errc::timed_out && wav.straight) {
      // Its reader did not take the rest after a stop: not a failure.
      wav.failed = wav.late = true;
      break;
    }
    if (ec) {
      fail(wav, ec.value());
      break;
    }
    p += done;
    left -= done;
    wav.data_written += done;
  }
  wav.block.clear();
}

// The header for the sample frames at the start of the data: 0, or the
// errno of the write that failed.
int write_header(wav_file& wav, std::uint64_t frames) {
  std::uint8_t header[header_bytes];
  make_header(header, frames * capture_sound::frame_bytes);
  return portable::write_at(wav.fd, header, header_bytes, 0).value();
}

void close_file(wav_file& wav) {
  if (const std::error_code ec = portable::close_file(wav.fd)) fail(wav, ec.value());
  wav.fd = -1;
}

}  // namespace

bool wav_fits(std::uint64_t frames) {
  return frames <= (riff_limit - (header_bytes - 8)) / capture_sound::frame_bytes;
}

wav_file::~wav_file() { discard_wav(*this); }

bool open_wav(wav_file& wav, const std::string& path) {
  discard_wav(wav);
  wav.path = path;
  wav.temp.clear();
  wav.frames = wav.data_written = wav.kept_frames = 0;
  wav.kept = wav.straight = wav.late = false;
  wav.block.clear();
  wav.failed = false;
  wav.error.clear();
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(portable::path_of(path), ec);
  wav.straight = path == "-" || (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st));
  int fd = -1;
  if (path == "-") {
    fd = portable::take_stdout();
    if (fd < 0) {
      fail(wav, errno != 0 ? errno : EBADF);
      return false;
    }
  } else if (wav.straight) {
    fd = portable::open_for_writing(path, ec);
    if (fd < 0) {
      fail(wav, ec.value());
      return false;
    }
  } else {
    fd = make_hidden_file(folder_of(path), wav.temp, wav.error);
    if (fd < 0) {
      wav.failed = true;
      return false;
    }
  }
  wav.fd = fd;
  // What is written straight cannot be gone back over: its length is not
  // known when it starts.
  std::uint8_t header[header_bytes];
  make_header(header, 0, wav.straight);
  wav.block.assign(header, header + header_bytes);
  write_block(wav);
  wav.data_written = 0;
  if (wav.failed) {
    discard_wav(wav);
    return false;
  }
  wav.block.reserve(block_bytes);
  return true;
}

void write_wav(wav_file& wav, const std::int16_t* samples, std::size_t count) {
  if (wav.fd < 0 || wav.failed) return;
  const std::size_t values = count * capture_sound::channels;
  const std::size_t at = wav.block.size();
  wav.block.resize(at + values * 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(wav.block.data() + at, samples, values * 2);
  } else {
    for (std::size_t i = 0; i < values; ++i) put_u16(&wav.block[at + i * 2], static_cast<std::uint16_t>(samples[i]));
  }
  wav.frames += count;
  if (wav.block.size() >= block_bytes) write_block(wav);
}

bool close_wav(wav_file& wav) {
  if (wav.fd < 0) return !wav.failed;
  write_block(wav);
  if (!wav.failed) {
    if (!wav.straight)
      if (const int err = write_header(wav, wav.frames); err != 0) fail(wav, err);
    close_file(wav);
    if (!wav.failed && !wav.temp.empty()) {
      if (std::string e = move_into_place(wav.temp, wav.path); !e.empty()) {
        wav.failed = true;
        wav.error = e;
      }
    }
    if (!wav.failed) {
      wav.temp.clear();
      wav.kept = true;
      wav.kept_frames = wav.frames;
      return true;
    }
  } else if (wav.straight) {
    close_file(wav);
  } else {
    // What reached the file: whole sample frames, and a header that says so.
    const std::uint64_t frames = wav.data_written / capture_sound::frame_bytes;
    const bool cut = !portable::truncate_file(wav.fd, header_bytes + frames * capture_sound::frame_bytes);
    const bool told = cut && write_header(wav, frames) == 0;
    close_file(wav);
    if (told && !wav.temp.empty() && move_into_place_if_free(wav.temp, wav.path)) {
      wav.temp.clear();
      wav.kept = true;
      wav.kept_frames = frames;
    }
  }
  discard_wav(wav);
  return false;
}

void discard_wav(wav_file& wav) {
  if (wav.fd >= 0) portable::close_file(wav.fd);
  wav.fd = -1;
  if (!wav.temp.empty()) {
    std::error_code ignored;
    std::filesystem::remove(portable::path_of(wav.temp), ignored);
  }
  wav.temp.clear();
}

namespace {

class wav_output : public output {
 public:
  std::string name() const override { return shown_name(wav_); }
  bool open(const std::string& path) { return open_wav(wav_, path); }
  bool frame(std::uint64_t, const std::uint8_t*, const std::uint8_t*) override { return true; }
  bool sound(const std::int16_t* samples, std::size_t count) override {
    write_wav(wav_, samples, count);
    return !wav_.failed;
  }
  std::string error() const override { return wav_.error; }
  // A WAV that failed while the sound came is cut back to what reached it
  // and left where that replaces nothing (close_wav); what it holds is said.
  finished finish() override {
    const bool own_failure = wav_.failed;
    if (close_wav(wav_)) return {true, {}, {}};
    finished f;
    if (!own_failure) f.error = wav_.error;
    if (wav_.late)
      f.note = name() + " did not take the sound within " + std::to_string(stop_budget.count() / 1000) +
               " s of the stop: it has what reached it";
    if (wav_.straight) return f;  // its reader has what reached it
    if (wav_.kept) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(wav_.kept_frames) / capture_sound::rate);
      f.note = wav_.path + " holds the first " + seconds + " of the sound, as its header says";
    } else {
      f.note = wav_.path + " was not written: any earlier file of that name is as it was";
    }
    return f;
  }
  void abandon() override { discard_wav(wav_); }

 private:
  wav_file wav_;
};

}  // namespace

output_ptr make_wav_output(const std::string& path, std::string& error) {
  auto wav = std::make_unique<wav_output>();
  if (!wav->open(path)) {
    error = wav->error();
    return nullptr;
  }
  return wav;
}

}  // namespace capture
