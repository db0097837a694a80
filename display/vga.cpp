/*
 * Keeps the emulated mode, frame and DAC in file-level state; colour writes change only memory and
 * reach the host with the next present.
 */
#include "display/vga.h"

#include <cstring>

#include "display/platform.h"

namespace display {
namespace {

std::uint8_t current_mode = text_mode;
std::uint8_t frame[frame_bytes];
std::uint8_t palette[dac_bytes];

}  // namespace

bool set_video_mode(std::uint8_t mode) {
  if (mode == graphics_mode) {
    std::memset(frame, 0, sizeof frame);
    // A refusal leaves current_mode as it was, though the frame is already cleared.
    if (!platform::show_picture()) return false;
  } else {
    platform::hide_picture();
  }
  current_mode = mode;
  return true;
}

void set_dac_color(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The DAC registers are six bits wide; the upper two bits of what is sent are lost.
  std::uint8_t* entry = palette + 3 * index;
  // The mask wraps rather than clamps: 64 is stored as 0, not 63.
  entry[0] = red & 0x3f;
  entry[1] = green & 0x3f;
  entry[2] = blue & 0x3f;
}

void wait_vertical_retrace() { platform::wait_retrace(); }

void present(const std::uint8_t* back_buffer) {
  // back_buffer must supply 64000 bytes and not overlap frame, as memcpy requires.
  std::memcpy(frame, back_buffer, sizeof frame);
  platform::present_frame(frame, palette);
}

std::uint8_t video_mode() { return current_mode; }
const std::uint8_t* frame_buffer() { return frame; }
const std::uint8_t* dac() { return palette; }

}  // namespace display
