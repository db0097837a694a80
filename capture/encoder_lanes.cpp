/*
 * Spreads the frames over several ffmpeg processes, each fed by a thread of its own. lanes_send()
 * copies a frame into the queue of the lane whose turn it is; run_lane() takes it out, converts it
 * to RGB and writes it to its encoder's pipe. One mutex and one condition variable serve the whole
 * pool: the queues, the count of waiting frames and the failure flags. The order is start_lanes(),
 * lanes_send() for each frame, then end_lanes() or abandon_lanes(); the file list is worked out
 * from the number of frames sent.
 */
#include "capture/encoder_lanes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "capture/frame_files.h"
#include "capture/spawn.h"
#include "capture/stop.h"
#include "portable/files.h"
#include "portable/process.h"

namespace capture {

namespace {

// How many of the encoder's last lines an error shows.
constexpr std::size_t shown_log_lines = 6;

// Both the encoder's output pattern and lane_segment_files() build names with this, so the two
// agree: lane 3 is "lane-03".
std::string lane_name(unsigned lane) {
  char name[32];
  std::snprintf(name, sizeof name, "lane-%02u", lane);
  return name;
}

// The folder as the segment muxer reads it: a % in it would start a field.
std::string pattern_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

}  // namespace

// run_lane() holds a reference to its lane while the thread runs, so a lane must not move once its
// worker has started.
struct lane {
  unsigned index = 0;
  std::deque<std::vector<std::uint8_t>> frames;  // guarded by the pool's lock
  std::thread worker;
};

// The plan and the number of lanes stay fixed after start_lanes(). given_up is atomic because a
// lane reads it during a send, without the lock.
struct encoder_lanes {
  lane_plan plan;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<lane> lanes;
  // A frame being sent still counts here until its send has returned, so limit bounds those too.
  std::size_t queued = 0;                        // frames waiting, all lanes
  std::size_t limit = 0;
  // A new buffer is allocated only when this is empty, so the buffers never outnumber limit.
  std::vector<std::vector<std::uint8_t>> spare;  // frame buffers to reuse
  std::uint64_t sent = 0;                        // frames handed in
  bool closed = false;                           // no more frames will come
  bool failed = false;
  bool late = false;                             // a stop's deadline passed first
  std::string error;                             // the first lane's failure
  std::atomic<bool> given_up{false};             // abandoned: every lane ends at once

  encoder_lanes() = default;
  encoder_lanes(const encoder_lanes&) = delete;
  encoder_lanes& operator=(const encoder_lanes&) = delete;
  ~encoder_lanes();
};

namespace {

// A lane has failed: the first failure is the pool's.
void lane_failed(encoder_lanes& pool, const std::string& error, bool late) {
  std::lock_guard<std::mutex> hold(pool.lock);
  // Once the pool is abandoned, a lane's error may only come from its encoder being ended, so it
  // is not kept.
  if (!pool.given_up) {
    if (pool.error.empty() && !late) pool.error = error;
    pool.late = pool.late || late;
  }
  pool.failed = true;
  pool.changed.notify_all();
}

// The body of a lane's thread. Exceptions are caught inside, since one that left the thread would
// end the program. After a failure the loop goes on taking frames and dropping them until the pool
// is closed or given up.
void run_lane(encoder_lanes& pool, lane& ln) {
  int fds[2] = {-1, -1};
  child encoder;
  std::string error;
  bool late = false, stalled = false;
  try {
    std::vector<std::uint8_t> rgb(rgb_bytes);
    // A larger pipe lets the encoder take several frames at a time.
    if (std::error_code ec; !portable::make_input_pipe(fds, 1 << 20, ec)) {
      error = "cannot make a pipe: " + ec.message();
    } else {
      std::vector<std::string> args = pool.plan.command;
      args.push_back("file:" + pattern_text(pool.plan.folder) + "/" + lane_name(ln.index) + "-segment-%05d" +
                     pool.plan.segment_extension);
      encoder = start_child(args, fds[0], error);
      portable::close_file(fds[0]);
    }
    const bool started = encoder.pid != portable::no_process;
    for (;;) {
      std::vector<std::uint8_t> frame;
      bool skip = false;  // the video will not be made
      {
        std::unique_lock<std::mutex> hold(pool.lock);
        pool.changed.wait(hold, [&] { return !ln.frames.empty() || pool.closed || pool.given_up; });
        // A closed pool still has its queued frames sent, as the loop ends only on an empty queue;
        // an abandoned one drops them.
        if (ln.frames.empty() || pool.given_up) break;
        frame = std::move(ln.frames.front());
        ln.frames.pop_front();
        // Read under the lock, and the frame is moved out, so that the slow conversion and send
        // below run without holding up the show or the other lanes.
        skip = pool.failed;
      }
      if (started && error.empty() && !skip) {
        to_rgb(frame.data(), frame.data() + index_bytes, rgb.data());
        std::error_code ec;
        switch (send_to_child(fds[1], rgb.data(), rgb.size(), ec, &pool.given_up)) {
          case sent::all: break;
          // Most often EPIPE: the encoder has ended; its status says why.
          case sent::broken: error = "cannot send frames to the video encoder: " + ec.message(); break;
          case sent::stalled:
            error = "the video encoder (ffmpeg) took no frame for " + std::to_string(stall_limit.count()) +
                    " s: it has stalled";
            stalled = true;
            break;
          // The text only marks the lane as failed for the test below; lane_failed() does not keep
          // it when late is set.
          case sent::late: late = true; error = "late"; break;
        }
      }
      // The flag goes up before the encoder has been waited for, so lanes_send() refuses at once.
      // The text follows later through lane_failed().
      std::lock_guard<std::mutex> hold(pool.lock);
      pool.queued -= 1;
      pool.spare.push_back(std::move(frame));
      if (!error.empty()) pool.failed = true;
      pool.changed.notify_all();
    }
    // End of input for the encoder, needed before finish_child() waits for it. The -1 keeps the
    // handler below from closing the pipe twice.
    if (fds[1] >= 0) portable::close_file(fds[1]);
    fds[1] = -1;
    if (started) {
      if (pool.given_up || late || stalled) {
        kill_child(encoder);
        if (stalled) error += last_lines(encoder, shown_log_lines, "ffmpeg");
      } else {
        waited how = waited::ended;
        const int status = finish_child(encoder, how, true);
        if (how == waited::late) {
          late = true;
        } else if (how == waited::stalled) {
          error = "the video encoder (ffmpeg) did not end within " + std::to_string(stall_limit.count()) +
                  " s of its last frame" + last_lines(encoder, shown_log_lines, "ffmpeg");
        } else if (status != 0) {
          // Its status says more than the broken pipe did.
          error = "the video encoder (ffmpeg) " + describe(status) + last_lines(encoder, shown_log_lines, "ffmpeg");
        }
      }
    }
  } catch (const std::exception& e) {
    // Out of memory (or of threads for the encoder's output).
    note_out_of_memory();
    if (fds[1] >= 0) portable::close_file(fds[1]);
    kill_child(encoder);
    error = std::string("out of memory for the video encoders (") + e.what() + ")";
  }
  // Called before the lock is taken below, because lane_failed() takes the same lock, which is not
  // recursive.
  if (late || !error.empty()) lane_failed(pool, error, late);
  std::lock_guard<std::mutex> hold(pool.lock);
  // What it had not taken is no longer waited for.
  pool.queued -= ln.frames.size();
  ln.frames.clear();
  pool.changed.notify_all();
}

// Call it without the lock, which the workers need in order to end. A lane that never got a frame
// has no thread, and one already joined is passed over.
void join_workers(encoder_lanes& pool) {
  for (auto& ln : pool.lanes)
    if (ln.worker.joinable()) ln.worker.join();
}

}  // namespace

// Starts no thread or process yet. Zero lanes or zero frames a segment become 1, as lanes_send()
// divides by both.
std::shared_ptr<encoder_lanes> start_lanes(const lane_plan& plan) {
  auto pool = std::make_shared<encoder_lanes>();
  pool->plan = plan;
  pool->plan.lanes = std::max(plan.lanes, 1u);
  pool->plan.segment_frames = std::max<std::uint64_t>(plan.segment_frames, 1);
  // Made at its full size at once, so that the lanes stay where they are.
  pool->lanes = std::vector<lane>(pool->plan.lanes);
  for (unsigned i = 0; i < pool->plan.lanes; ++i) pool->lanes[i].index = i;
  // With 4 lanes and 240 frames a segment, 960 frames may wait, about 62 MB at 64768 bytes each.
  pool->limit = pool->plan.lanes * pool->plan.segment_frames;
  return pool;
}

// After end_lanes() or abandon_lanes() the threads are already joined and this changes nothing.
// Otherwise it ends them, since destroying a joinable std::thread ends the program.
encoder_lanes::~encoder_lanes() {
  given_up = true;
  {
    // Notifying under the lock means a worker cannot miss the wake between testing given_up and
    // going to sleep.
    std::lock_guard<std::mutex> hold(lock);
    closed = true;
    changed.notify_all();
  }
  join_workers(*this);
}

bool lanes_send(encoder_lanes& pool, const std::uint8_t* frame, const std::uint8_t* dac) {
  std::unique_lock<std::mutex> hold(pool.lock);
  if (pool.failed || pool.closed) return false;
  // With 240 frames a segment and 4 lanes, frame 1300 lies in segment 5 and goes to lane 1.
  lane& ln = pool.lanes[pool.sent / pool.plan.segment_frames % pool.plan.lanes];
  if (!ln.worker.joinable()) ln.worker = std::thread(run_lane, std::ref(pool), std::ref(ln));
  // The lanes' own sends watch the stop; this wait sees their failure.
  while (!pool.changed.wait_for(hold, std::chrono::milliseconds(100),
                                [&] { return pool.queued < pool.limit || pool.failed; })) {
    // Nothing notifies when the deadline passes, so the wait wakes every 100 ms to look at the
    // clock.
    if (clock::now() >= finish_deadline()) {
      pool.failed = pool.late = true;
      break;
    }
  }
  if (pool.failed) return false;
  std::vector<std::uint8_t> buffer;
  if (!pool.spare.empty()) {
    buffer = std::move(pool.spare.back());
    pool.spare.pop_back();
  }
  buffer.resize(raw_bytes);
  // Indices first, then the DAC, as run_lane() splits them. Both are copied, so the caller may
  // reuse its memory on return.
  std::copy(frame, frame + index_bytes, buffer.begin());
  std::copy(dac, dac + dac_bytes, buffer.begin() + index_bytes);
  ln.frames.push_back(std::move(buffer));
  pool.queued += 1;
  pool.sent += 1;
  // All are woken because the lanes share one condition variable; waking one might pick a lane
  // with nothing to do.
  pool.changed.notify_all();
  return true;
}

lanes_end end_lanes(encoder_lanes& pool) {
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.closed = true;
    pool.changed.notify_all();
  }
  // Once the workers are joined, no lane can change error or late any more, so both are read below
  // without the lock.
  join_workers(pool);
  return {pool.error.empty() && pool.failed && !pool.late ? "the video encoders failed" : pool.error, pool.late};
}

void abandon_lanes(encoder_lanes& pool) {
  // Set before the lock is asked for, so a lane in the middle of a send can see it straight away.
  pool.given_up = true;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.closed = true;
    pool.changed.notify_all();
  }
  join_workers(pool);
}

// Read without the lock: call it from the thread that calls lanes_send(), or after that has
// stopped.
std::uint64_t lanes_sent(const encoder_lanes& pool) { return pool.sent; }

std::vector<std::string> lane_segment_files(const encoder_lanes& pool) {
  const std::uint64_t each = pool.plan.segment_frames;
  // Rounded up for a last, shorter segment: 500 frames at 240 each make 3 files, and no frames
  // make none.
  const std::uint64_t segments = (pool.sent + each - 1) / each;
  std::vector<std::string> files;
  for (std::uint64_t g = 0; g < segments; ++g) {
    char name[64];
    // Segment 5 of 4 lanes is the second of lane 1, "lane-01-segment-00001". The folder keeps its
    // % signs single here, since these are real names and not a pattern.
    std::snprintf(name, sizeof name, "-segment-%05llu", static_cast<unsigned long long>(g / pool.plan.lanes));
    files.push_back(pool.plan.folder + "/" + lane_name(static_cast<unsigned>(g % pool.plan.lanes)) + name +
                    pool.plan.segment_extension);
  }
  return files;
}

}  // namespace capture
