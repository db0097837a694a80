// The display device: the four operations of a VGA in mode 13h, over an
// emulated mode-13h state that the host shows.
//
//   set_video_mode(0x13)    clears the frame buffer and brings the picture up
//                           (the window host opens its window);
//   set_video_mode(0x03)    takes the picture away, the console is seen again;
//                           false only when the host cannot show the picture
//                           (it said why on stderr; the mode is unchanged);
//   set_dac_color(i,r,g,b)  writes one palette entry; the DAC keeps the low six
//                           bits of each component, as the hardware does;
//   wait_vertical_retrace() returns at once inside the retrace window at the
//                           start of a refresh, otherwise at the start of the
//                           next one (70.086 Hz, paced by the host's clock);
//   present(back_buffer)    copies the 64000 bytes into the frame buffer, and
//                           the host shows the frame through the DAC as it
//                           stands at that present.
//
// Nothing above this layer knows which host it runs on.
#pragma once

#include <cstdint>

namespace display {

// The two video modes of the show, as the BIOS numbers them.
inline constexpr std::uint8_t graphics_mode = 0x13;  // 320 x 200, 256 colours
inline constexpr std::uint8_t text_mode = 0x03;      // 80 x 25 text

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int frame_bytes = screen_width * screen_height;  // 64000
inline constexpr int dac_bytes = 256 * 3;                          // 768: r, g, b per entry

// The refresh of mode 13h: 25.175 MHz / 800 / 449 = 125875/1796 Hz.
// Time is counted in ticks of 1/125875 s: one refresh is 1796 ticks, one
// scan line 4 ticks, and the vertical sync (two lines) 8 ticks.
inline constexpr std::int64_t ticks_per_second = 125875;
inline constexpr std::int64_t ticks_per_refresh = 1796;
inline constexpr std::int64_t retrace_ticks = 8;

bool set_video_mode(std::uint8_t mode);
void set_dac_color(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void wait_vertical_retrace();
void present(const std::uint8_t* back_buffer);

// A six-bit DAC component widened to eight bits for a true-colour display:
// the top bits repeated below, so 0 stays 0 and 63 becomes 255.
constexpr std::uint8_t widen_dac(std::uint8_t component) {
  return static_cast<std::uint8_t>((component << 2) | (component >> 4));
}

// The emulated state, read by the hosts and the tests.
std::uint8_t video_mode();
const std::uint8_t* frame_buffer();  // 64000 bytes
const std::uint8_t* dac();           // dac_bytes: 256 entries of red, green, blue, each 0..63

}  // namespace display
