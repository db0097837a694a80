// Fuzz target for draw::load_image_file.
//
// Input: u16 n (little-endian), then n bytes of image file, then the palette
// file (whatever is left; n is clamped to what there is). Both files are
// written to a private temporary folder and loaded. Besides the sanitizers'
// faults the target checks what the loader promises: a record exactly when
// the palette file is complete, the sizes as stored with missing bytes as 0,
// the file's pixels followed by zeros, and the palette bytes unchanged.
//
// Inputs whose header promises more than max_pixels (1024 x 1024) pixels are
// skipped: the loader zero-fills that many bytes, and the sanitizer's
// bookkeeping of big blocks would take most of the time. The unit tests load
// the largest size, 65535 x 65535.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "draw/image.h"

namespace {

constexpr std::size_t max_pixels = std::size_t{1} << 20;

struct folder {
  std::string image_path, palette_path;
  folder() {
    std::string templ = (std::filesystem::temp_directory_path() / "trilldax-fuzz-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    image_path = templ + "/image";
    palette_path = templ + "/palette";
  }
  ~folder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(image_path).parent_path(), ignored);
  }
};

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static folder dir;
  if (size < 2) return 0;
  std::size_t image_size = static_cast<std::size_t>(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  if (image_size > size) image_size = size;
  const std::uint8_t* image_file = data;
  const std::uint8_t* palette_file = data + image_size;
  const std::size_t palette_size = size - image_size;

  std::uint8_t header[4] = {0, 0, 0, 0};
  std::memcpy(header, image_file, image_size < 4 ? image_size : 4);
  const std::uint32_t width = static_cast<std::uint32_t>(header[0] | header[1] << 8);
  const std::uint32_t height = static_cast<std::uint32_t>(header[2] | header[3] << 8);
  const std::size_t count = std::size_t{width} * height;
  if (count > max_pixels) return 0;

  write_file(dir.image_path, image_file, image_size);
  write_file(dir.palette_path, palette_file, palette_size);
  draw::image* img = draw::load_image_file(dir.image_path.c_str(), dir.palette_path.c_str());

  check((img != nullptr) == (palette_size >= 768));
  if (img == nullptr) return 0;
  check(img->width == width && img->height == height);
  const std::size_t stored = image_size > 4 ? image_size - 4 : 0;
  // The file's pixels, a stretch of the zeros after them, and the last pixel.
  const std::size_t checked = count < stored + 4096 ? count : stored + 4096;
  for (std::size_t k = 0; k < checked; ++k) check(img->data[k] == (k < stored ? image_file[4 + k] : 0));
  if (count != 0) check(img->data[count - 1] == (count <= stored ? image_file[3 + count] : 0));
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) check(img->palette[256 * c + i] == palette_file[3 * i + c]);
  std::free(img->data);
  std::free(img->palette);
  std::free(img);
  return 0;
}
