#include "draw/image.h"

namespace draw {

image* h_to_image(std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint8_t*) { return nullptr; }
void blit_image(std::uint8_t*, std::int16_t, std::int16_t, const image*) {}
image* load_image_file(const char*, const char*) { return nullptr; }

}  // namespace draw
