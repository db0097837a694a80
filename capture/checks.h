// The checks made before the show starts, all in one place, so that a
// request that cannot be met is refused at once, in one line, before
// anything is made:
//   - each name the system would refuse (portable::refused_name);
//   - each output's kind (a video's and a clip's file names) and its
//     options (a lossless master's whole blocks);
//   - ffmpeg and ffprobe, for a video or a clip: "not on the PATH" only when
//     they are not there;
//   - each file output (output_target, check_output_file) and each folder
//     (prepare_output_folder, which makes a missing one, taken away again
//     when the space check refuses);
//   - no two outputs naming one file, through a link or not;
//   - a WAV within RIFF's 4 GiB;
//   - the memory: the video's encoder lanes sized from the memory free
//     (capture/memory.h) and the cost of one (video.h's lane_memory), at
//     most one a core and 64; refused where even one does not fit;
//   - the space: what the outputs will hold against what their file
//     systems have free, raw frames and a WAV to the block, a video as about
//     twice its expected size (its segments, then the joined copy), a clip
//     about once and a half.
#pragma once

#include <optional>
#include <string>

#include "capture/session.h"

namespace capture {

struct plan {
  request req;         // the outputs' names replaced by the files they stand for
  unsigned lanes = 0;  // the video's encoder lanes
};

struct refusal {
  int status = status_refused;
  std::string line;
};

std::optional<refusal> check_request(const request& req, plan& p);

}  // namespace capture
