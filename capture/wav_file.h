// A WAV file written as the sound comes: 44100 Hz, 16-bit, stereo PCM, the
// canonical 44-byte header, little-endian samples.
//
// It is written under a hidden name beside its own (capture/output_file.h) and
// renamed to it by close_wav() once complete, with the header's lengths set
// to the samples it holds. A RIFF file holds at most 4 GiB: wav_fits() says
// whether a count of sample frames does (about 6.7 hours of sound).
//
// When a write fails (a full disk), the file is cut back to the whole sample
// frames that reached the disk and its header rewritten to say so, neither of
// which needs new space. close_wav() then puts it under its name only where
// that replaces nothing: a failed capture never destroys an earlier file.
//
// A target that already exists and is no regular file (/dev/null, a pipe, a
// FIFO), and "-" (standard output, see portable::take_stdout), is written
// straight, with no hidden name, watching the stop (capture/stop.h): its
// header is the one for a stream of unknown length (both sizes 0xFFFFFFFF,
// which sox and ffmpeg read to the end), since nothing written to a pipe can
// be gone back over.
//
// The samples are gathered into blocks of a megabyte, each written when full.
// A wav_file dropped without close_wav() is removed: nothing of it is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/output.h"

namespace capture {

struct wav_file {
  std::string path;                 // its name, once complete
  std::string temp;                 // the hidden name it is written under ("": written straight)
  int fd = -1;
  std::uint64_t frames = 0;         // sample frames given
  std::uint64_t data_written = 0;   // bytes of samples that reached the file
  std::vector<std::uint8_t> block;  // samples not yet written
  bool failed = false;              // a write failed; error says why
  bool late = false;                // written straight, not taken by a stop's finish deadline
  std::string error;
  // After close_wav: the sample frames the file under path holds, and
  // whether a file was left there at all (after a failure: not where an
  // earlier file is). A target written straight holds what reached it.
  std::uint64_t kept_frames = 0;
  bool kept = false;
  bool straight = false;

  wav_file() = default;
  wav_file(const wav_file&) = delete;
  wav_file& operator=(const wav_file&) = delete;
  ~wav_file();
};

bool wav_fits(std::uint64_t frames);

// path: the file the WAV becomes (see output_target). On failure returns
// false with wav.error set ("cannot write PATH: reason"), leaving nothing.
bool open_wav(wav_file& wav, const std::string& path);
// samples: count sample frames of interleaved left, right in native byte order.
void write_wav(wav_file& wav, const std::int16_t* samples, std::size_t count);
// Writes what is left and the final lengths, closes, and puts the file in
// place; false (with wav.error) if anything failed since open_wav, in which
// case kept and kept_frames say what was left.
bool close_wav(wav_file& wav);
// Closes and removes the file (nothing was captured): nothing is left.
void discard_wav(wav_file& wav);

// The WAV as an output: opened at path (see output_target), or null with
// error set.
output_ptr make_wav_output(const std::string& path, std::string& error);

}  // namespace capture
