#include "tools/wav_file.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/headless/capture_sound.h"

namespace capture {
namespace {

constexpr std::uint64_t header_bytes = 44;
constexpr std::uint64_t riff_limit = 0xffffffffu;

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

}  // namespace

bool wav_fits(std::uint64_t frames) {
  return frames <= (riff_limit - (header_bytes - 8)) / capture_sound::frame_bytes;
}

bool open_wav(wav_file& wav, const std::string& path, std::uint64_t expected_frames) {
  wav = wav_file{};
  wav.path = path;
  wav.file = std::fopen(path.c_str(), "wb");
  if (wav.file == nullptr) {
    fail(wav, errno);
    return false;
  }
  // Large blocks: the sound comes in pieces of about 630 sample frames.
  std::setvbuf(wav.file, nullptr, _IOFBF, 1 << 20);
  std::uint8_t header[header_bytes];
  make_header(header, expected_frames * capture_sound::frame_bytes);
  if (std::fwrite(header, 1, header_bytes, wav.file) != header_bytes) {
    fail(wav, errno);
    return false;
  }
  return true;
}

void write_wav(wav_file& wav, const std::int16_t* samples, std::size_t count) {
  if (wav.file == nullptr || wav.failed) return;
  const std::size_t values = count * capture_sound::channels;
  if constexpr (std::endian::native == std::endian::little) {
    if (std::fwrite(samples, sizeof(std::int16_t), values, wav.file) != values) fail(wav, errno);
  } else {
    std::vector<std::uint8_t> bytes(values * 2);
    for (std::size_t i = 0; i < values; ++i) put_u16(&bytes[i * 2], static_cast<std::uint16_t>(samples[i]));
    if (std::fwrite(bytes.data(), 1, bytes.size(), wav.file) != bytes.size()) fail(wav, errno);
  }
  wav.frames += count;
}

bool close_wav(wav_file& wav) {
  if (wav.file == nullptr) return !wav.failed;
  if (!wav.failed) {
    std::uint8_t header[header_bytes];
    make_header(header, wav.frames * capture_sound::frame_bytes);
    if (std::fseek(wav.file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, header_bytes, wav.file) != header_bytes)
      fail(wav, errno);
  }
  if (std::fclose(wav.file) != 0) fail(wav, errno);
  wav.file = nullptr;
  return !wav.failed;
}

}  // namespace capture
