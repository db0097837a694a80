// Main-show frames for counting instructions under valgrind
// (bench/callgrind-frame.sh):
//
//   frame_callgrind_driver FIRST COUNT
//
// runs frames 0 .. FIRST - 1 unmeasured, then COUNT frames, each through
// measured_frame(), the function the script collects. After each measured
// frame (outside measured_frame) it counts the presented frame's
// non-background pixels, and prints "frames N", "pixels P" (the sum) and
// "hash H" (of the last presented frame and its palette).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/frame_loop.h"

// Kept out of line and outside any namespace so that callgrind's
// --toggle-collect can name it.
[[gnu::noinline]] void measured_frame(frame_bench::show_state& s) { frame_bench::run_frame(s); }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_callgrind_driver FIRST COUNT\n");
    return 2;
  }
  const long first = std::strtol(argv[1], nullptr, 10);
  const long count = std::strtol(argv[2], nullptr, 10);
  if (first < 0 || count <= 0) {
    std::fprintf(stderr, "frame_callgrind_driver: FIRST must be 0 or more and COUNT above 0\n");
    return 2;
  }
  static frame_bench::show_state s;
  if (!frame_bench::start_show(s)) return 1;
  for (long i = 0; i < first; ++i) frame_bench::run_frame(s);
  long long pixels = 0;
  for (long i = 0; i < count; ++i) {
    measured_frame(s);
    const std::uint8_t* shown = display::frame_buffer();
    for (int p = 0; p < display::frame_bytes; ++p) pixels += shown[p] != 0;
  }
  std::printf("frames %ld\npixels %lld\nhash %016llx\n", count, pixels,
              static_cast<unsigned long long>(frame_bench::presented_hash()));
  return 0;
}
