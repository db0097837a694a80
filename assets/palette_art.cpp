// The stored (packed, 8-bit) palettes and the scroll text.
//
// Palette A colours the main show: the two flags in 1..5, the stars' grey
// ramp in 16..31 and the scroller's cyan ramp in 60..75. Palette B is A with
// the flag entries 1..5 white, so a fade from A to B washes the flag white
// and leaves stars and scroller alone. The logo's palette holds the logo's
// red-to-yellow ramp in 1..7 and the caption's cyan ramp in 40..55.
#include "assets/art_common.h"

namespace art {

namespace {

void set(std::uint8_t* packed, int entry, int r, int g, int b) {
  packed[3 * entry] = static_cast<std::uint8_t>(r);
  packed[3 * entry + 1] = static_cast<std::uint8_t>(g);
  packed[3 * entry + 2] = static_cast<std::uint8_t>(b);
}

void all_white(std::uint8_t* packed) {
  for (int i = 0; i < 256; ++i) set(packed, i, 255, 255, 255);
}

// Sixteen entries from (0, 192, 255) down to (0, 102, 135).
void cyan_ramp(std::uint8_t* packed, int first) {
  for (int k = 0; k < 16; ++k) set(packed, first + k, 0, 192 - 6 * k, 255 - 8 * k);
}

}  // namespace

void fill_palette_a(std::uint8_t* packed) {
  all_white(packed);
  set(packed, 0, 0, 0, 0);
  set(packed, 1, 0, 0, 255);
  set(packed, 2, 255, 255, 0);
  set(packed, 3, 4, 0, 141);
  set(packed, 4, 255, 0, 0);
  set(packed, 5, 252, 253, 250);
  set(packed, 6, 0, 0, 255);
  constexpr int grey[16] = {0, 20, 32, 44, 56, 68, 80, 96, 112, 128, 144, 160, 180, 200, 224, 252};
  for (int k = 0; k < 16; ++k) set(packed, 16 + k, grey[k], grey[k], grey[k]);
  for (int k = 0; k < 16; ++k) set(packed, 40 + k, 0, 0, 255 - 8 * k);
  cyan_ramp(packed, 60);
}

void fill_palette_b(std::uint8_t* packed) {
  fill_palette_a(packed);
  for (int i = 1; i <= 5; ++i) set(packed, i, 255, 255, 255);
}

void fill_logo_palette(std::uint8_t* packed) {
  all_white(packed);
  set(packed, 0, 0, 1, 0);
  // Dark red through orange to yellow, for the logo's shading.
  set(packed, 1, 92, 0, 0);
  set(packed, 2, 148, 12, 0);
  set(packed, 3, 196, 40, 0);
  set(packed, 4, 232, 84, 0);
  set(packed, 5, 252, 136, 8);
  set(packed, 6, 252, 192, 24);
  set(packed, 7, 255, 244, 96);
  cyan_ramp(packed, 40);
}

void fill_font_palette(std::uint8_t* packed) {
  all_white(packed);
  set(packed, 0, 0, 0, 0);
}

const char scroll_text[] =
    "GRAVELKNIGHTS IS PROUD TO PRESENT TRILLDAX - A SCROLLER FOR VORNIK PARTY     "
    "TRILLDAX IS A NAME FOR SWEDES LIVING IN AUSTRALIA     CODE BY QUELLMARK     "
    "MUSIC BY ZENPO     FONT BY ZENPO     GREETINGS TO ALL VORNIK GOERS          "
    "TEXT WILL NOW REPEAT...";

}  // namespace art
