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
// An encoder that fails (it ends early, the pipe breaks) makes the pool
// failed: lanes_send() then returns false at once, and end_lanes() says why.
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
};

struct encoder_lanes;  // the processes, their threads and queues (encoder_lanes.cpp)

std::shared_ptr<encoder_lanes> start_lanes(const lane_plan& plan);
// frame: 64000 indices, dac: 768. May wait while the queues are full; false
// once an encoder has failed.
bool lanes_send(encoder_lanes& pool, const std::uint8_t* frame, const std::uint8_t* dac);
// No more frames: ends every encoder and waits for them. The first failed
// lane's error (with the last lines the encoder wrote), or "".
std::string end_lanes(encoder_lanes& pool);
// The frames handed in.
std::uint64_t lanes_sent(const encoder_lanes& pool);
// After end_lanes: the segment files in the order of the show.
std::vector<std::string> lane_segment_files(const encoder_lanes& pool);

}  // namespace capture
