// The capture's frame files and the frame in RGB.
//
//   frame-%06d.raw   64768 bytes: the 64000 palette indices as presented,
//                    row-major, then the DAC in force for that present, 256
//                    entries of red, green, blue, each 0..63
//   frame-%06d.png   320 x 200 RGB, 8 bits a channel, through libpng
//
// to_rgb() widens each 6-bit component c to 8 bits as (c << 2) | (c >> 4),
// as the window does, so 63 becomes 255. The writers return an empty string
// on success and otherwise one line saying which file failed and why. Each
// file is made whole under a hidden name and then renamed to its own
// (capture/output_file.h): a write that fails (a full disk) leaves no empty or
// cut-short file, and any earlier file of that name as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/output.h"
#include "display/palette.h"
#include "display/vga.h"

namespace capture {

inline constexpr int width = display::screen_width;
inline constexpr int height = display::screen_height;
inline constexpr std::size_t index_bytes = display::frame_bytes;
inline constexpr std::size_t dac_bytes = display::dac_bytes;
inline constexpr std::size_t raw_bytes = index_bytes + dac_bytes;  // 64768
inline constexpr std::size_t rgb_bytes = index_bytes * 3;          // 192000

// "DIR/frame-000123.EXT"
std::string frame_path(const std::string& dir, std::uint64_t number, const char* ext);

// rgb: rgb_bytes, row-major red, green, blue.
void to_rgb(const std::uint8_t* frame, const std::uint8_t* dac, std::uint8_t* rgb);

std::string write_raw_frame(const std::string& path, const std::uint8_t* frame, const std::uint8_t* dac);
std::string write_png_frame(const std::string& path, const std::uint8_t* rgb);

// The frame folders as outputs: a failed frame leaves the frames before it,
// each whole, and no file of its own.
output_ptr make_raw_output(const std::string& dir);
output_ptr make_png_output(const std::string& dir);

// Writes data (bytes long) to a new file at path, replacing any once whole;
// "" or the error line.
std::string write_file(const std::string& path, const void* data, std::size_t bytes);

}  // namespace capture
