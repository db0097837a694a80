// Images (the manual is in image.h).
//
// Both files are opened as binary streams, so no byte of pixel or palette data
// is ever taken for a line end. The pixel count is formed in std::size_t:
// 65535 x 65535 does not fit a signed 32-bit int.
#include "draw/image.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/palette.h"
#include "display/vga.h"
#include "portable/pointer_text.h"

namespace draw {
namespace {

constexpr int row_stride = display::screen_width;
constexpr auto palette_bytes = static_cast<std::size_t>(display::palette_bytes);

std::size_t pixel_count(std::uint32_t width, std::uint32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// An empty picture still gets a block of its own, so that a null result
// always means an exhausted heap and data is never null in a record.
void* allocate_pixels(std::size_t count, bool zeroed) {
  const std::size_t bytes = count == 0 ? 1 : count;
  return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

void release(image* img) {
  if (img == nullptr) return;
  std::free(img->data);
  std::free(img->palette);
  std::free(img);
}

}  // namespace

image* h_to_image(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                  std::uint8_t* palette) {
  auto* img = static_cast<image*>(std::malloc(sizeof(image)));
  if (img == nullptr) return nullptr;
  img->width = width;
  img->height = height;
  img->palette = palette;
  const std::size_t count = pixel_count(width, height);
  img->data = static_cast<std::uint8_t*>(allocate_pixels(count, false));
  if (img->data == nullptr) {
    // The palette is the caller's: only the record goes back.
    std::free(img);
    return nullptr;
  }
  if (count != 0) std::memcpy(img->data, pixels, count);
  std::printf("h_to_image: image->data = %s\n", portable::format_pointer(img->data).chars);
  return img;
}

void blit_image(std::uint8_t* dst, std::int16_t x, std::int16_t y, const image* img) {
  const std::size_t row_bytes = img->width;
  const std::uint8_t* src = img->data;
  std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(y) * row_stride + x;
  for (std::uint32_t rows = img->height; rows != 0; --rows) {
    std::memcpy(row, src, row_bytes);
    src += row_bytes;
    row += row_stride;
  }
}

image* load_image_file(const char* image_path, const char* palette_path) {
  auto* img = static_cast<image*>(std::malloc(sizeof(image)));
  if (img == nullptr) return nullptr;
  img->width = 0;
  img->height = 0;
  img->palette = nullptr;
  img->data = nullptr;

  std::FILE* file = std::fopen(image_path, "rb");
  if (file == nullptr) {
    release(img);
    return nullptr;
  }

  // Each size field starts as zero and takes what the file holds of it, so a
  // byte missing at the end of the file counts as 0.
  std::uint8_t size_bytes[4] = {0, 0, 0, 0};
  const std::size_t size_read = std::fread(size_bytes, 1, sizeof size_bytes, file);
  (void)size_read;
  img->width = static_cast<std::uint32_t>(size_bytes[0] | size_bytes[1] << 8);
  img->height = static_cast<std::uint32_t>(size_bytes[2] | size_bytes[3] << 8);

  const portable::pointer_text record = portable::format_pointer(img);
  std::printf("address to ptr: %s\naddress to ptr->width: %s\n", record.chars, record.chars);
  std::printf("width: %d\n", static_cast<int>(img->width));
  std::printf("height: %d\n", static_cast<int>(img->height));

  // Zeroed, so the pixels a short file lacks are 0.
  const std::size_t count = pixel_count(img->width, img->height);
  img->data = static_cast<std::uint8_t*>(allocate_pixels(count, true));
  if (img->data == nullptr) {
    std::fclose(file);
    release(img);
    return nullptr;
  }
  const std::size_t pixels_read = std::fread(img->data, 1, count, file);
  (void)pixels_read;
  std::fclose(file);

  file = std::fopen(palette_path, "rb");
  if (file == nullptr) {
    release(img);
    return nullptr;
  }
  img->palette = static_cast<std::uint8_t*>(std::malloc(palette_bytes));
  if (img->palette == nullptr) {
    std::fclose(file);
    release(img);
    return nullptr;
  }

  // The file is read in one go and then taken apart entry by entry; the
  // first component it lacks ends the load, since no further read of the
  // same file could produce it.
  std::uint8_t packed[palette_bytes];
  const std::size_t palette_read = std::fread(packed, 1, palette_bytes, file);
  std::fclose(file);
  static constexpr const char* component_names[3] = {"red", "green", "blue"};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const std::size_t at = static_cast<std::size_t>(3 * i + c);
      if (at >= palette_read) {
        std::printf("Read error at %3d for %s\n", i, component_names[c]);
        release(img);
        return nullptr;
      }
      img->palette[256 * c + i] = packed[at];
    }
    std::printf("PAL %3d: %02X %02X %02X\n", i, img->palette[i], img->palette[256 + i],
                img->palette[512 + i]);
  }
  return img;
}

}  // namespace draw
