// The video encoded by several encoder processes at once.
//
// One libx264 keeps about one core busy with the settings the capture uses,
// far less than the show can feed, so the frames are cut into segments of
// segment_frames (a whole number of key-frame intervals) and segment g goes
// to lane g % lanes. A lane is one encoder process, started when its first
// segment comes, that encodes its segments one after another as one stream
// and cuts that stream into one file per segment at the key frame that starts
// each (ffmpeg's segment muxer); lane_segment_files() gives the files in the
// order of the show, for the join. Each lane's process is fed by a thread of
// its own from a queue of captured frames (indices and DAC, 64768 bytes
// each), converted to RGB on the way.
//
// The show fills the segments in order, so a lane waits for its next segment
// while the others encode theirs: keeping every lane busy takes about
// lanes x segment_frames / 2 frames waiting in memory. At most lanes x
// segment_frames wait; when that many do, the show waits.
//
// An encoder that fails (it ends early, the pipe breaks, it takes no frame
// for stall_limit) makes the pool failed: lanes_send() then returns false at
// once, and end_lanes() says why. Every wait watches the stop
// (capture/stop.h): an encoder that has not taken its frames and ended by the
// finish deadline is ended at once, and the pool is late.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture {

struct lane_plan {
  // The encoder's arguments, up to and not including its output pattern, a
  // file name with %05d for the number of the segment within the lane.
  std::vector<std::string> command;
  unsigned lanes = 1;
  std::uint64_t segment_frames = 1;
  std::string folder;  // where the segment files go
  std::string segment_extension = ".mp4";
};

// How the lanes ended: the first failed lane's error (with the last lines the
// encoder wrote), or ""; late when a stop's deadline passed before they had
// taken every frame and ended.
struct lanes_end {
  std::string error;
  bool late = false;
};

// The processes, their threads and queues (encoder_lanes.cpp); dropped, it
// abandons them.
struct encoder_lanes;

std::shared_ptr<encoder_lanes> start_lanes(const lane_plan& plan);
// frame: 64000 indices, dac: 768. May wait while the queues are full; false
// once an encoder has failed. A lane's thread that cannot be started throws
// std::system_error.
bool lanes_send(encoder_lanes& pool, const std::uint8_t* frame, const std::uint8_t* dac);
// No more frames: ends every encoder and waits for them.
lanes_end end_lanes(encoder_lanes& pool);
// The video will not be made: ends every encoder at once.
void abandon_lanes(encoder_lanes& pool);
// The frames handed in.
std::uint64_t lanes_sent(const encoder_lanes& pool);
// After end_lanes: the segment files in the order of the show.
std::vector<std::string> lane_segment_files(const encoder_lanes& pool);

}  // namespace capture
