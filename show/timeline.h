// The show's timeline: which palette is on the display in each frame, which
// flag the waving flag wears, and the logo of the title phase.
#pragma once

#include <cstdint>

#include "draw/image.h"

namespace show {

struct timeline {
  std::uint8_t* palette_a = nullptr;
  std::uint8_t* palette_b = nullptr;
  draw::image* logo = nullptr;
  std::uint8_t* black = nullptr;
  const std::uint8_t* left_texture = nullptr;
  const std::uint8_t* right_texture = nullptr;
};

// Start-up, in text mode: palette A, palette B, the logo with its palette and
// the black palette, in that order (four console lines). False when the heap
// is exhausted.
bool prepare_timeline(timeline& t);
// Right after the switch to mode 13h: the first uploads and the Swedish pair.
void open_timeline(timeline& t);
// First step of title frame title_frame.
void title_palette_step(const timeline& t, std::int32_t title_frame);
// The logo, in every title frame after the caption.
void draw_logo(std::uint8_t* back_buffer, const timeline& t);
// Between the title and the main show.
void open_main_show(const timeline& t);
// First step of every main-show frame, after the keystroke test: the fade-in,
// the flash cycle, the switch of the texture pair and the reset of flash_frame.
void main_palette_step(timeline& t, std::int32_t show_frame, std::int32_t& flash_frame);

// The frame counters' increment, defined for however long the show runs: + 1
// in unsigned 32-bit arithmetic (past 2^31 - 1 the signed value is negative,
// the unsigned one counts on), and after 2^32 - 1 (that is -1) it goes on at
// 150, past the main show's fade-in, which therefore never plays again.
std::int32_t next_frame_count(std::int32_t count);

}  // namespace show
