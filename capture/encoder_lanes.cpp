#include "capture/encoder_lanes.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "portable/files.h"
#include "portable/process.h"
#include "capture/frame_files.h"
#include "capture/spawn.h"
#include "capture/write_all.h"

namespace capture {

namespace {

// How many of the encoder's last lines an error shows.
constexpr std::size_t shown_log_lines = 6;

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

struct lane {
  unsigned index = 0;
  std::deque<std::vector<std::uint8_t>> frames;  // guarded by the pool's lock
  std::string error;                             // set by its worker alone
  std::thread worker;
};

struct encoder_lanes {
  lane_plan plan;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<lane> lanes;
  std::size_t queued = 0;                        // frames waiting, all lanes
  std::size_t limit = 0;
  std::vector<std::vector<std::uint8_t>> spare;  // frame buffers to reuse
  std::uint64_t sent = 0;                        // frames handed in
  bool closed = false;                           // no more frames will come
  bool failed = false;
};

namespace {

void run_lane(encoder_lanes& pool, lane& ln) {
  int fds[2] = {-1, -1};
  child encoder;
  // A larger pipe lets the encoder take several frames at a time.
  if (std::error_code ec; !portable::make_pipe(fds, 1 << 20, ec)) {
    ln.error = "cannot make a pipe: " + ec.message();
  } else {
    std::vector<std::string> args = pool.plan.command;
    args.push_back("file:" + pattern_text(pool.plan.folder) + "/" + lane_name(ln.index) + "-segment-%05d.mp4");
    encoder = start_child(args, fds[0], ln.error);
    portable::close_file(fds[0]);
  }
  const int fd = fds[1];
  const bool started = encoder.pid != portable::no_process;

  std::vector<std::uint8_t> rgb(rgb_bytes);
  for (;;) {
    std::vector<std::uint8_t> frame;
    bool given_up = false;  // another lane failed: the video will not be made
    {
      std::unique_lock<std::mutex> hold(pool.lock);
      pool.changed.wait(hold, [&] { return !ln.frames.empty() || pool.closed; });
      if (ln.frames.empty()) break;
      frame = std::move(ln.frames.front());
      ln.frames.pop_front();
      given_up = pool.failed;
    }
    if (started && ln.error.empty() && !given_up) {
      to_rgb(frame.data(), frame.data() + index_bytes, rgb.data());
      // Most often EPIPE: the encoder has ended; its status says why.
      if (const int err = write_all(fd, rgb.data(), rgb.size()); err != 0)
        ln.error = std::string("cannot send frames to the video encoder: ") + std::strerror(err);
    }
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.queued -= 1;
    pool.spare.push_back(std::move(frame));
    if (!ln.error.empty()) pool.failed = true;
    pool.changed.notify_all();
  }
  if (fd >= 0) portable::close_file(fd);
  if (started) {
    const int status = finish_child(encoder);
    if (status != 0)
      ln.error = "the video encoder (ffmpeg) " + describe(status) + last_lines(encoder, shown_log_lines, "ffmpeg");
  }
  std::lock_guard<std::mutex> hold(pool.lock);
  if (!ln.error.empty()) pool.failed = true;
  pool.changed.notify_all();
}

}  // namespace

std::shared_ptr<encoder_lanes> start_lanes(const lane_plan& plan) {
  auto pool = std::make_shared<encoder_lanes>();
  pool->plan = plan;
  pool->plan.lanes = std::max(plan.lanes, 1u);
  pool->plan.segment_frames = std::max<std::uint64_t>(plan.segment_frames, 1);
  pool->lanes = std::vector<lane>(pool->plan.lanes);
  for (unsigned i = 0; i < pool->plan.lanes; ++i) pool->lanes[i].index = i;
  pool->limit = pool->plan.lanes * pool->plan.segment_frames;
  return pool;
}

bool lanes_send(encoder_lanes& pool, const std::uint8_t* frame, const std::uint8_t* dac) {
  std::unique_lock<std::mutex> hold(pool.lock);
  if (pool.failed || pool.closed) return false;
  lane& ln = pool.lanes[pool.sent / pool.plan.segment_frames % pool.plan.lanes];
  if (!ln.worker.joinable()) ln.worker = std::thread(run_lane, std::ref(pool), std::ref(ln));
  pool.changed.wait(hold, [&] { return pool.queued < pool.limit || pool.failed; });
  if (pool.failed) return false;
  std::vector<std::uint8_t> buffer;
  if (!pool.spare.empty()) {
    buffer = std::move(pool.spare.back());
    pool.spare.pop_back();
  }
  buffer.resize(raw_bytes);
  std::copy(frame, frame + index_bytes, buffer.begin());
  std::copy(dac, dac + dac_bytes, buffer.begin() + index_bytes);
  ln.frames.push_back(std::move(buffer));
  pool.queued += 1;
  pool.sent += 1;
  pool.changed.notify_all();
  return true;
}

std::string end_lanes(encoder_lanes& pool) {
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.closed = true;
    pool.changed.notify_all();
  }
  for (auto& ln : pool.lanes)
    if (ln.worker.joinable()) ln.worker.join();
  for (const auto& ln : pool.lanes)
    if (!ln.error.empty()) return ln.error;
  return {};
}

std::uint64_t lanes_sent(const encoder_lanes& pool) { return pool.sent; }

std::vector<std::string> lane_segment_files(const encoder_lanes& pool) {
  const std::uint64_t each = pool.plan.segment_frames;
  const std::uint64_t segments = (pool.sent + each - 1) / each;
  std::vector<std::string> files;
  for (std::uint64_t g = 0; g < segments; ++g) {
    char name[64];
    std::snprintf(name, sizeof name, "-segment-%05llu.mp4", static_cast<unsigned long long>(g / pool.plan.lanes));
    files.push_back(pool.plan.folder + "/" + lane_name(static_cast<unsigned>(g % pool.plan.lanes)) + name);
  }
  return files;
}

}  // namespace capture
