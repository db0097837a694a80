// PNG files through libpng, for the tools and checks that write pictures:
// the capture's frames, the contact sheets, the desktop icon and the frame
// checks' pictures.
//
//   write_rgb(path, rgb, width, height)
//       an 8-bit RGB picture, rows of width * 3 bytes, red, green, blue;
//   write_rgba(path, rgba, width, height)
//       the same with an alpha byte after each pixel's blue (not premultiplied);
//   write_indexed(path, indices, width, height, palette)
//       an 8-bit indexed picture, rows of width palette indices, with all
//       256 palette entries (red, green, blue, 0..255 each) kept as given.
//
// Both replace any file at path and return an empty string on success,
// otherwise one line, "cannot write PATH: why".
#pragma once

#include <cstdint>
#include <string>

namespace png_file {

std::string write_rgb(const std::string& path, const std::uint8_t* rgb, int width, int height);
std::string write_rgba(const std::string& path, const std::uint8_t* rgba, int width, int height);
std::string write_indexed(const std::string& path, const std::uint8_t* indices, int width, int height,
                          const std::uint8_t* palette);

}  // namespace png_file
