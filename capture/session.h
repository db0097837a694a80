// One capture: a request, checked, run and closed.
//
// run() checks every output before the show starts (capture/checks.h): a
// request that cannot be met is refused in one line with status 2 and
// nothing made. It then opens the outputs (capture/output.h), runs the very
// program frame that trilldax runs (show::run_show) on the headless host,
// hands each output every frame from `from` on and the sound that belongs to
// it, shows a progress line on stderr when that is a terminal, and finishes
// each output on its own.
//
// When one output fails at frame k, the show is ended there and every other
// output is finished holding frames from .. k - 1 and their sound; stderr
// says what failed and what is left where. A close request (capture/stop.h)
// ends the show at its next frame; each output is then finished up to the
// last frame shown where its encoders finish within the stop's budget, and
// otherwise dropped. Out of memory, every output is dropped. No hidden file,
// private folder or process of the capture outlives run().
//
// Statuses: 0 done; 1 failed (a write, an encoder, the show's start, out of
// memory); 2 refused before the show; 130 stopped by a close request.
#pragma once

#include <cstdint>
#include <string>

#include "capture/video.h"

namespace capture {

inline constexpr int status_done = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_refused = 2;
inline constexpr int status_stopped = 130;

struct request {
  std::uint64_t frames = 0;  // frames presented, at least 401; 0: no show (--dump-assets alone)
  std::uint64_t from = 0;    // the first frame written
  // The outputs asked for, as named on the command line; "" where not.
  // wav "-" is standard output.
  std::string raw, png, wav, video, clip, dump_assets;
  capture::video_format video_format;
};

struct result {
  int status = status_done;
  std::uint64_t presented = 0;  // frames the show presented
};

result run(const request& req);

}  // namespace capture
