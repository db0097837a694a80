#include "display/palette.h"

#include <cstdio>
#include <cstdlib>

#include "display/vga.h"
#include "portable/pointer_text.h"

namespace display {

std::uint8_t* h_to_palette(const std::uint8_t* packed) {
  auto* palette = static_cast<std::uint8_t*>(std::malloc(palette_bytes));
  if (palette == nullptr) return nullptr;
  for (int k = 0; k < 256; ++k) {
    palette[k] = static_cast<std::uint8_t>(packed[3 * k] >> 2);
    palette[256 + k] = static_cast<std::uint8_t>(packed[3 * k + 1] >> 2);
    palette[512 + k] = static_cast<std::uint8_t>(packed[3 * k + 2] >> 2);
  }
  std::printf("h_to_palette: palette = %s\n", portable::format_pointer(palette).chars);
  return palette;
}

void set_palette(const std::uint8_t* palette) {
  for (int i = 0; i < 256; ++i)
    set_dac_color(static_cast<std::uint8_t>(i), palette[i], palette[256 + i], palette[512 + i]);
}

void fade_palette(const std::uint8_t* from, const std::uint8_t* to, std::int32_t step,
                  std::int32_t steps) {
  if (step >= steps || step < 0) return;
  // The difference is -255..255; the product is formed in 64 bits so that a
  // step beyond 2^31 / 255 cannot overflow. The quotient's magnitude is below
  // |b - a|, so the result always lies between a and b.
  auto blend = [&](int at) {
    const std::int32_t a = from[at];
    const std::int32_t b = to[at];
    const auto moved = (static_cast<std::int64_t>(b - a) * step) / steps;
    return static_cast<std::uint8_t>(a + static_cast<std::int32_t>(moved));
  };
  for (int i = 0; i < 256; ++i)
    set_dac_color(static_cast<std::uint8_t>(i), blend(i), blend(256 + i), blend(512 + i));
}

}  // namespace display
