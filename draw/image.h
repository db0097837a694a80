// Images: a picture of palette indices with an optional palette of its own.
//
//   h_to_image(w, h, pixels, palette)   a new record holding a copy of the w x h
//       pixels; the palette address is stored as given. Prints
//       "h_to_image: image->data = ADDRESS\n" with the pixel block's address.
//   blit_image(dst, x, y, img)          copies every pixel, index 0 included,
//       with the top-left corner at (x, y) of the 320-wide back buffer. It
//       clips nothing: the caller keeps the picture wholly inside the buffer.
//       The record's palette is neither read nor uploaded.
//   load_image_file(image, palette)     a new record from two files:
//       image file    u16 width, u16 height (little-endian), then width x height
//                     palette indices, row-major; nothing after them is read;
//       palette file  256 x (red, green, blue), one byte each, 0..63, taken
//                     unchanged into the record's planar palette.
//       Prints "address to ptr: ADDRESS\naddress to ptr->width: ADDRESS\n"
//       (the record's address, twice), "width: %d\n" and "height: %d\n" once
//       the size is read, then one "PAL %3d: %02X %02X %02X\n" line per
//       palette entry.
//
// Failures return null and release whatever the call had allocated and close
// whatever it had opened. Nothing is printed for an exhausted heap or a file
// that cannot be opened. A short image file is not a failure: a size byte
// missing at its end counts as 0 and the pixels it lacks are 0. A short
// palette file is: the first component it lacks prints
// "Read error at %3d for red\n" (or green, blue) with the entry number, and
// the load returns null.
//
// Each ADDRESS is printed as glibc's %p prints it, on every system
// (portable/pointer_text.h).
#pragma once

#include <cstdint>

namespace draw {

struct image {
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t* palette;  // a planar palette, or null
  std::uint8_t* data;     // width * height palette indices, row-major
};

image* h_to_image(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                  std::uint8_t* palette);

void blit_image(std::uint8_t* dst, std::int16_t x, std::int16_t y, const image* img);

image* load_image_file(const char* image_path, const char* palette_path);

}  // namespace draw
