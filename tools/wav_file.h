// A WAV file written as the sound comes: 44100 Hz, 16-bit, stereo PCM, the
// canonical 44-byte header, little-endian samples.
//
// open_wav() writes the header for the length the capture will have, so a
// file cut short by a crash still names a length; close_wav() writes the
// length actually written. A RIFF file holds at most 4 GiB: wav_fits() says
// whether a count of sample frames does (about 6.7 hours of sound).
//
// The samples are gathered into blocks of a megabyte, each written when full.
// A wav_file dropped without close_wav() writes what it holds and closes the
// file, leaving the header's expected length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct wav_file {
  std::string path;
  int fd = -1;
  std::uint64_t frames = 0;         // sample frames written
  std::vector<std::uint8_t> block;  // samples not yet written
  bool failed = false;              // a write failed; error says why
  std::string error;

  wav_file() = default;
  wav_file(const wav_file&) = delete;
  wav_file& operator=(const wav_file&) = delete;
  ~wav_file();
};

bool wav_fits(std::uint64_t frames);

// On failure returns false with wav.error set ("cannot write PATH: reason").
bool open_wav(wav_file& wav, const std::string& path, std::uint64_t expected_frames);
// samples: count sample frames of interleaved left, right in native byte order.
void write_wav(wav_file& wav, const std::int16_t* samples, std::size_t count);
// Writes what is left and the final lengths, and closes; false (with
// wav.error) if anything failed since open_wav.
bool close_wav(wav_file& wav);

}  // namespace capture
