// The show's timeline: every colour change of the show is a palette fade
// chosen here from the frame counters, and the flag's texture pair is switched
// here, under the white flash.
//
//   prepare_timeline    start-up, text mode: palette A, palette B, the logo
//                       (113 x 100) and its palette, the black palette. Prints
//                       the four start-up lines in that order; false when the
//                       heap is exhausted (what was built so far is kept: the
//                       program ends at once).
//   open_timeline       palette A, then the logo's palette on the display (the
//                       second replaces the first); the Swedish pair.
//   title_palette_step  title frame t:  t 0..149 black -> logo, step t;
//                       t 250..399 logo -> black, step t - 250; in between and
//                       at t 400 nothing is written and the display holds.
//   draw_logo           the logo at (160 - width / 2, 70), halved unsigned.
//   open_main_show      palette A on the display.
//   main_palette_step   main frame m with flash counter f at its start:
//                       m 0..149    black -> A, step m (the fade-in);
//                       f 1656..1805 A -> B, step f - 1656 (the flag whitens);
//                       f 1806      the texture pair switches, B is on display;
//                       f 1806..1955 B -> A, step f - 1806 (colours return);
//                       f 1956      f = 150; the program's increment after the
//                       frame's drawing makes it 151.
//
// Every fade is called in every frame with a step from a running counter, and
// fade_palette writes nothing for a step outside 0..149: outside its window a
// fade leaves the display as the last call inside the window wrote it. A fade
// of 150 steps never writes its target exactly.
//
// next_frame_count is the increment of show_frame and flash_frame. It wraps in
// unsigned 32-bit arithmetic, so show_frame, read as unsigned (as the scroller
// reads it), counts on past 2^31 - 1 without a break; the signed value is then
// negative, which the fade-in's window ignores. After 2^32 - 1 the count goes
// on at 150, the first frame after the fade-in, so the fade-in never plays a
// second time. At 70.086 frames a second that is after about 709 days.
// flash_frame never leaves 150..1956, so for it this is a plain + 1.
#include "show/timeline.h"

#include <cstdlib>

#include "assets/assets.h"
#include "display/palette.h"

namespace show {
namespace {

constexpr std::int32_t fade_steps = 150;
constexpr std::int32_t title_fade_out = 250;  // first title frame of the fade-out
constexpr std::int32_t whiten_from = 1656;    // flash frame: A -> B begins
constexpr std::int32_t switch_at = 1806;      // flash frame: pair switched, B -> A begins
constexpr std::int32_t flash_done = 1956;     // flash frame: the cycle starts again
constexpr std::int32_t flash_restart = 150;
constexpr std::int16_t logo_top = 70;

}  // namespace

bool prepare_timeline(timeline& t) {
  t.palette_a = display::h_to_palette(assets::palette_a());
  if (t.palette_a == nullptr) return false;
  t.palette_b = display::h_to_palette(assets::palette_b());
  if (t.palette_b == nullptr) return false;
  t.logo = draw::h_to_image(assets::logo_width, assets::logo_height, assets::logo_pixels(), nullptr);
  if (t.logo == nullptr) return false;
  t.logo->palette = display::h_to_palette(assets::logo_palette());
  if (t.logo->palette == nullptr) return false;
  t.black = static_cast<std::uint8_t*>(std::calloc(display::palette_bytes, 1));
  return t.black != nullptr;
}

void open_timeline(timeline& t) {
  display::set_palette(t.palette_a);
  display::set_palette(t.logo->palette);
  t.left_texture = assets::texture(2);
  t.right_texture = assets::texture(3);
}

void title_palette_step(const timeline& t, std::int32_t title_frame) {
  if (title_frame <= fade_steps) display::fade_palette(t.black, t.logo->palette, title_frame, fade_steps);
  if (title_frame >= title_fade_out)
    display::fade_palette(t.logo->palette, t.black, title_frame - title_fade_out, fade_steps);
}

void draw_logo(std::uint8_t* back_buffer, const timeline& t) {
  const std::uint32_t left = 160u - t.logo->width / 2u;
  draw::blit_image(back_buffer, static_cast<std::int16_t>(left), logo_top, t.logo);
}

void open_main_show(const timeline& t) { display::set_palette(t.palette_a); }

void main_palette_step(timeline& t, std::int32_t show_frame, std::int32_t& flash_frame) {
  display::fade_palette(t.black, t.palette_a, show_frame, fade_steps);
  const std::int32_t f = flash_frame;
  if (f < whiten_from) return;
  display::fade_palette(t.palette_a, t.palette_b, f - whiten_from, fade_steps);
  if (f == switch_at) {
    const bool swedish = t.left_texture == assets::texture(2);
    t.left_texture = assets::texture(swedish ? 0 : 2);
    t.right_texture = assets::texture(swedish ? 1 : 3);
  }
  if (f >= switch_at) display::fade_palette(t.palette_b, t.palette_a, f - switch_at, fade_steps);
  if (f >= flash_done) flash_frame = flash_restart;
}

std::int32_t next_frame_count(std::int32_t count) {
  // -1 is 2^32 - 1 read unsigned: the end of the unsigned range.
  if (count == -1) return fade_steps;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

}  // namespace show
