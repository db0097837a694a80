// A WAV file written as the sound comes: 44100 Hz, 16-bit, stereo PCM, the
// canonical 44-byte header, little-endian samples.
//
// open_wav() writes the header for the length the capture will have, so a
// file cut short by a crash still names a length; close_wav() writes the
// length actually written. A RIFF file holds at most 4 GiB: wav_fits() says
// whether a count of sample frames does (about 6.7 hours of sound).
//
// The samples are gathered into blocks of a megabyte, and a thread of the
// file's own writes each full block while the next fills, so the show's
// thread never waits on the disk unless the disk falls a block behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace capture {

struct wav_writer;  // the block writer and its thread (wav_file.cpp)

struct wav_file {
  std::string path;
  std::uint64_t frames = 0;  // sample frames written
  bool failed = false;       // a write failed; error says why
  std::string error;
  std::shared_ptr<wav_writer> writer;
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
