// Images that carry their own palette: building them from memory or from
// files, and copying them into the back buffer.
#pragma once

#include <cstdint>

namespace draw {

struct image {
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t* palette;  // a planar palette, or null
  std::uint8_t* data;     // width * height palette indices, row-major
};

// A new image holding a copy of the pixels; the palette address is stored as
// given. Prints "h_to_image: image->data = %p\n"; null when the heap is exhausted.
image* h_to_image(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                  std::uint8_t* palette);

// Copies every pixel (index 0 included) with the top-left corner at (x, y).
// Clips nothing: the caller keeps the picture inside the 320 x 200 buffer.
void blit_image(std::uint8_t* dst, std::int16_t x, std::int16_t y, const image* img);

// An image from an image file (u16 width, u16 height, pixels) and a palette
// file (256 x r, g, b, each 0..63), or null: a file that cannot be opened, an
// exhausted heap, or a palette file that ends early (after its one
// "Read error at ..." line). A short image file loads, its missing bytes 0.
// A null result leaves nothing allocated and no file open.
image* load_image_file(const char* image_path, const char* palette_path);

}  // namespace draw
