// libpng's simplified writer does the work; the file is opened here (through
// the platform layer, by its wide name on Windows) so that an error names the
// path, and closed here so that a failed close is seen.
#include "support/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "portable/files.h"

namespace png_file {
namespace {

std::string failure(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

std::string write(const std::string& path, png_image& image, const std::uint8_t* pixels, int row_bytes,
                  const std::uint8_t* colormap) {
  // Not inherited: the capture runs encoder processes that must not have it.
  std::FILE* file = portable::open_stream(path, "w");
  if (file == nullptr) return failure(path, std::strerror(errno));
  const bool encoded = png_image_write_to_stdio(&image, file, 0, pixels, row_bytes, colormap) != 0;
  const int err = errno;
  const std::string why = encoded ? std::string() : image.message;
  png_image_free(&image);
  if (std::fclose(file) != 0 && encoded) return failure(path, std::strerror(errno));
  if (!encoded) return failure(path, why.empty() ? std::strerror(err) : why);
  return {};
}

png_image picture(int width, int height, png_uint_32 format) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  return image;
}

}  // namespace

std::string write_rgb(const std::string& path, const std::uint8_t* rgb, int width, int height) {
  png_image image = picture(width, height, PNG_FORMAT_RGB);
  return write(path, image, rgb, width * 3, nullptr);
}

std::string write_rgba(const std::string& path, const std::uint8_t* rgba, int width, int height) {
  png_image image = picture(width, height, PNG_FORMAT_RGBA);
  return write(path, image, rgba, width * 4, nullptr);
}

std::string write_indexed(const std::string& path, const std::uint8_t* indices, int width, int height,
                          const std::uint8_t* palette) {
  png_image image = picture(width, height, PNG_FORMAT_RGB_COLORMAP);
  image.colormap_entries = 256;
  return write(path, image, indices, width, palette);
}

}  // namespace png_file
