// A short clip for sharing, as an animated picture that browsers and chat
// programs play by themselves: animated WebP (.webp, lossless) or APNG
// (.apng or .png, lossless). No sound: a clip plays silent where it is
// shared.
//
// Pictures: 1600 x 1200, each pixel of the show a 5 x 6 block of square
// pixels, exactly 4:3, the smallest whole blocks of that shape, since neither
// format stores a pixel aspect ratio.
//
// Time: each frame starts within 1 ms of its true time, n x 1796/125875 s
// from the clip's first frame. WebP stores whole milliseconds a frame; the
// encoder is given each frame's start, truncated to the millisecond, so no
// error builds up. APNG stores a delay a frame as a fraction of 16-bit parts:
// 533/37356 s, 1/4702186500 s short of a refresh, which stays within 1 ms for
// 4.7 million frames, 18 hours of show.
//
// One ffmpeg encodes it, fed from the show's thread; the file is made in a
// private folder beside its name and put in place once whole, as the video
// is (capture/video.h).
#pragma once

#include <cstdint>
#include <string>

#include "capture/output.h"

namespace capture {

inline constexpr int clip_width = 1600;
inline constexpr int clip_height = 1200;

enum class clip_kind { unknown, webp, apng };
clip_kind clip_kind_of(const std::string& path);

// The memory its encoder takes at most, and about the bytes of a clip of
// that many frames.
std::uint64_t clip_memory();
std::uint64_t clip_bytes_expected(clip_kind kind, std::uint64_t frames);

// Started, or null with error set.
output_ptr make_clip_output(const std::string& path, std::string& error);

}  // namespace capture
