// A picture on a thread of its own (make_presenter, picture.h): for the ways
// of drawing whose present may wait for the display server (SDL's window
// surface ends each update with a round trip; a GL swap may wait for the
// server), so that a slow or stopped server delays the picture, never the
// show's frame nor its music.
//
// The show's thread hands each present over in a slot and goes on at once;
// the presenter thread draws the latest one and leaves out any that a newer
// one replaced before it got to them. Every call of the picture (open,
// present, close) runs on the presenter thread, as a GL context wants.
//
// Two locks, never held together, so there is no order to keep:
//   slot_lock_   the slot, the pictures taken and the state, between the
//                two threads
//   video_lock   SDL's video calls (the window's and the picture's), held by
//                the presenter around each call of the picture and by the
//                show's thread around its own (which only tries it while
//                the show runs: window.cpp's pump_if_free)
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "display/vga.h"
#include "host/window/picture.h"
#include "portable/clock.h"

namespace window_host {
namespace {

class presenter final : public picture {
 public:
  presenter(std::unique_ptr<picture> inner, std::mutex& video_lock) : inner_(std::move(inner)), video_lock_(video_lock) {}
  ~presenter() override { close(); }

  std::string name() const override { return inner_->name(); }

  bool open(SDL_Window* window, std::string& note) override {
    thread_ = std::thread([this, window] { run(window); });
    std::unique_lock<std::mutex> slot(slot_lock_);
    slot_changed_.wait(slot, [this] { return state_ != state::opening; });
    note = note_;
    return state_ == state::open;
  }

  bool present(const std::uint8_t* frame, const std::uint8_t* dac, bool everything, std::uint64_t number) override {
    {
      const std::lock_guard<std::mutex> slot(slot_lock_);
      if (state_ != state::open) return true;
      has_frame_ = frame != nullptr;
      if (frame != nullptr) {
        std::memcpy(waiting_->frame, frame, sizeof waiting_->frame);
        std::memcpy(waiting_->dac, dac, sizeof waiting_->dac);
      }
      everything_ = everything_ || everything;  // a redraw asked for stays asked for
      number_ = number;
      full_ = true;
    }
    slot_changed_.notify_one();
    return true;
  }

  void close() override {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> slot(slot_lock_);
      quit_ = true;
    }
    slot_changed_.notify_one();
    thread_.join();
  }

  bool next_taken(taken_picture& taken) override {
    const std::lock_guard<std::mutex> slot(slot_lock_);
    if (taken_.empty()) return false;
    taken = taken_.front();
    taken_.erase(taken_.begin());
    return true;
  }

 private:
  enum class state { opening, open, failed };

  struct buffer {
    std::uint8_t frame[display::frame_bytes];
    std::uint8_t dac[256 * 3];
  };

  void run(SDL_Window* window) {
    std::string note;
    bool opened;
    {
      const std::lock_guard<std::mutex> video(video_lock_);
      opened = inner_->open(window, note);
      if (!opened) inner_->close();
    }
    {
      const std::lock_guard<std::mutex> slot(slot_lock_);
      note_ = note;
      state_ = opened ? state::open : state::failed;
    }
    slot_changed_.notify_one();
    if (!opened) return;
    for (;;) {
      bool has_frame;
      bool everything;
      std::uint64_t number;
      {
        std::unique_lock<std::mutex> slot(slot_lock_);
        slot_changed_.wait(slot, [this] { return full_ || quit_; });
        if (quit_) break;
        std::swap(waiting_, drawing_);
        has_frame = has_frame_;
        everything = everything_;
        number = number_;
        full_ = false;
        everything_ = false;
      }
      const std::int64_t work = portable::thread_cpu_ns();
      {
        const std::lock_guard<std::mutex> video(video_lock_);
        // These ways of drawing never give up on a window.
        inner_->present(has_frame ? drawing_->frame : nullptr, drawing_->dac, everything, number);
      }
      const taken_picture taken{number, portable::monotonic_ns(), portable::thread_cpu_ns() - work};
      const std::lock_guard<std::mutex> slot(slot_lock_);
      taken_.push_back(taken);
    }
    const std::lock_guard<std::mutex> video(video_lock_);
    inner_->close();
  }

  std::unique_ptr<picture> inner_;
  std::mutex& video_lock_;
  std::thread thread_;

  std::mutex slot_lock_;
  std::condition_variable slot_changed_;
  // Under slot_lock_: the state, and the slot, which holds the latest present
  // not yet drawn (full_) in *waiting_; the presenter draws from *drawing_,
  // the two swapped when it takes the slot.
  state state_ = state::opening;
  std::string note_;
  bool quit_ = false;
  bool full_ = false;
  bool has_frame_ = false;
  bool everything_ = false;
  std::uint64_t number_ = no_present;
  buffer buffers_[2] = {};
  buffer* waiting_ = &buffers_[0];
  buffer* drawing_ = &buffers_[1];
  std::vector<taken_picture> taken_;  // drawn and sent, not yet handed on by next_taken
};

}  // namespace

std::unique_ptr<picture> make_presenter(std::unique_ptr<picture> picture, std::mutex& video_lock) {
  return std::make_unique<presenter>(std::move(picture), video_lock);
}

}  // namespace window_host
