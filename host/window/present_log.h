// The present log, a probe for measuring the window host's pacing
// (bench/window-pacing.sh and the window tests read it).
//
// TRILLDAX_PRESENT_LOG=FILE turns it on: for every present one line of three
// numbers, in nanoseconds,
//   begun  when the present began (the retrace wait had returned), on
//          CLOCK_MONOTONIC
//   taken  when the host knew that the display server had taken its picture,
//          on the same clock; 0 when the picture was left out (the server was
//          still busy with an earlier one, or a newer present replaced it)
//   work   the processor time of the present's own work (the events, drawing
//          and sending the picture), on every thread that did some of it
// kept in memory and written to FILE by write(), at the end of the show.
// Unset, every call below is a test of one flag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace window_host {

class present_log {
 public:
  void open_from_environment();

  // Present number n (0, 1, ... in order) begins, on the show's thread.
  void begin(std::uint64_t n);
  // The show's thread has done its part of present n.
  void end(std::uint64_t n);
  // The server took present n's picture at taken_ns, after work_ns of
  // processor time spent on it by another thread (picture.h's taken_picture).
  void taken(std::uint64_t n, std::int64_t taken_ns, std::int64_t work_ns);

  // Writes the file (one line on stderr if it cannot) and turns the log off.
  void write();

 private:
  struct entry {
    std::int64_t begun = 0;
    std::int64_t taken = 0;
    std::int64_t work = 0;
  };

  std::string path_;  // empty: off
  std::vector<entry> entries_;
  std::int64_t cpu_at_begin_ = 0;
};

}  // namespace window_host
