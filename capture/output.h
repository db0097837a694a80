// One output of the capture: raw frames, PNG frames, the WAV, a video, a
// clip. The session (capture/session.h) hands every output each frame
// captured and its sound, in the order of the show, then finishes it, or
// abandons it when nothing was captured or the capture cannot go on.
//
// An output that fails (a full disk, an encoder that ends) says so by
// returning false; the session then ends the show at that frame and
// finishes every output all the same, so that each holds the frames before
// the failure and their sound, whole, or nothing: finish() of the one that
// failed knows what it can leave. Every output is made through portable/'s
// files and processes, under a hidden name until whole (output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace capture {

// What an output holds once finished.
struct finished {
  bool whole = false;  // every frame captured (and its sound), under its own name
  std::string error;   // a failure found while finishing, one or more lines, or ""
  std::string note;    // what is left where, when it is not whole, or ""
};

class output {
 public:
  virtual ~output() = default;

  // How the lines name it: "DIR (raw frames)", the file's name.
  virtual std::string name() const = 0;
  // Frame `number` as presented: 64000 palette indices and the DAC (768).
  virtual bool frame(std::uint64_t number, const std::uint8_t* indices, const std::uint8_t* dac) = 0;
  // count sample frames of 44100 Hz 16-bit stereo, native byte order, the
  // sound of the frames handed in.
  virtual bool sound(const std::int16_t* samples, std::size_t count) {
    (void)samples;
    (void)count;
    return true;
  }
  // After a false from frame() or sound(): why, or "" when finish() says it.
  virtual std::string error() const = 0;
  // Completes it and puts it in place (after a failure, what it can).
  virtual finished finish() = 0;
  // Leaves nothing of it: no file it made, no process.
  virtual void abandon() = 0;
};

using output_ptr = std::unique_ptr<output>;

}  // namespace capture
