// Writing a picture as a PNG file, for the build-time picture tools
// (contact_sheet.cpp, icon.cpp): 8-bit RGB or RGBA rows, top to bottom, no
// padding. On failure one line on stderr, prefixed with the tool's name.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace art {

inline bool write_png(const std::string& path, int width, int height, bool alpha, const std::uint8_t* pixels,
                      const char* tool) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) == 0) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), image.message);
    return false;
  }
  return true;
}

}  // namespace art
