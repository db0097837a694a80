/*
 * Streams 16-bit samples into a WAV file through a memory block that goes to disk once it reaches
 * a megabyte. The header is written twice: open_wav puts down the expected length, and close_wav
 * overwrites it with the length counted in wav.frames. The first error sticks in the wav_file:
 * later samples are ignored until open_wav resets it, and close_wav reports it. A descriptor of -1
 * means no file is open.
 */
#include "tools/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/headless/capture_sound.h"
#include "tools/write_all.h"

namespace capture {

namespace {

constexpr std::uint64_t header_bytes = 44;
constexpr std::uint64_t riff_limit = 0xffffffffu;
constexpr std::size_t block_bytes = 1 << 20;

// Shifts fix the byte order as little-endian on any host: 176400 (0x0002B110) is stored as 10 B1
// 02 00.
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
  // The RIFF size leaves out its own first 8 bytes, so 44 - 8 = 36 header bytes are added to the
  // data; 176400 bytes of sound give 176436.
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
  // Keeps the first reason; a later failure, such as one from close, does not replace it.
  if (wav.failed) return;
  wav.failed = true;
  wav.error = "cannot write " + wav.path + ": " + std::strerror(err);
}

// Writes the gathered samples.
void write_block(wav_file& wav) {
  if (wav.block.empty()) return;
  if (!wav.failed)
    if (const int err = write_all(wav.fd, wav.block.data(), wav.block.size()); err != 0) fail(wav, err);
  // Cleared after a failure too, so the unwritten samples are not tried again.
  wav.block.clear();
}

}  // namespace

bool wav_fits(std::uint64_t frames) {
  // Dividing the limit, instead of multiplying frames, cannot overflow. With 4-byte frames the
  // largest count is 1073741814.
  return frames <= (riff_limit - (header_bytes - 8)) / capture_sound::frame_bytes;
}

wav_file::~wav_file() {
  if (fd < 0) return;
  write_block(*this);
  ::close(fd);
}

bool open_wav(wav_file& wav, const std::string& path, std::uint64_t expected_frames) {
  if (wav.fd >= 0) ::close(wav.fd);
  wav.fd = -1;
  wav.path = path;
  wav.frames = 0;
  wav.block.clear();
  wav.failed = false;
  wav.error.clear();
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
  // Stored only once the header is written, so after a failed open write_wav and the destructor
  // find -1 and do nothing.
  wav.fd = fd;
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
  // The block is not split at a megabyte: a call that passes the mark has all its samples written
  // together.
  if (wav.block.size() >= block_bytes) write_block(wav);
}

bool close_wav(wav_file& wav) {
  if (wav.fd < 0) return !wav.failed;
  write_block(wav);
  if (!wav.failed) {
    std::uint8_t header[header_bytes];
    make_header(header, wav.frames * capture_sound::frame_bytes);
    // Writes at offset 0 after the last block is out. After a failed write this is skipped and the
    // expected length stays.
    if (::pwrite(wav.fd, header, header_bytes, 0) != static_cast<ssize_t>(header_bytes)) fail(wav, errno);
  }
  if (::close(wav.fd) != 0) fail(wav, errno);
  wav.fd = -1;
  return !wav.failed;
}

}  // namespace capture
