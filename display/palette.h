// Palettes: the in-memory planar form, its conversion from the stored packed
// form, the upload of a whole palette and the linear cross-fade.
//
// A planar palette is 768 bytes: the 256 red components, then the 256 green,
// then the 256 blue, each 0..63. A packed palette (the stored form) is 256
// triplets of red, green, blue, each 0..255.
#pragma once

#include <cstdint>

namespace display {

inline constexpr int palette_bytes = 768;

// A new planar palette on the heap with each packed component shifted right
// by two. Prints "h_to_palette: palette = ADDRESS\n", the address as glibc's
// %p prints it on every system (portable/pointer_text.h); null (and nothing
// printed) when the heap is exhausted.
std::uint8_t* h_to_palette(const std::uint8_t* packed);

// Writes all 256 entries to the display, 0 to 255.
void set_palette(const std::uint8_t* palette);

// Writes the palette the fraction step / steps of the way from `from` to `to`,
// each component from + ((to - from) * step) / steps, truncated toward zero.
// Writes nothing at all when step < 0 or step >= steps (so steps <= 0 never
// writes and never divides).
void fade_palette(const std::uint8_t* from, const std::uint8_t* to, std::int32_t step,
                  std::int32_t steps);

}  // namespace display
