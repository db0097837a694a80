// The capture's sound output: a MikMod output on the library's software mixer
// that plays to no device. It mixes exactly the sound of the time the headless
// host's virtual clock has shown and hands it, as 16-bit stereo sample frames
// at 44100 Hz, to a sink the capture sets.
//
// Time is counted in presents: a refresh lasts 3168144/5035 sample frames at
// 44100 Hz (125875/1796 Hz refresh), so after n presents the sound holds
// exactly sound_frames_for(n) = floor(n * 3168144 / 5035) sample frames,
// worked out from n each time in integers, so no rounding error builds up
// over any length of capture. Sample frame s belongs to the time s / 44100 s
// after the first present.
//
//   - Before playback starts (the title) the output is silent; when playback
//     starts it first fills the silence up to the presents so far.
//   - Each update mixes up to sound_frames_for(presents()).
//   - finish_capture_sound(n) fills silence up to sound_frames_for(n), for the
//     stretches where no update came after the last present (a key during the
//     title, playback stopped).
//
// The output always mixes 44100 Hz 16-bit stereo, whatever was asked: it sets
// md_mixfreq and md_mode so in its Init, as a device with one format does.
// Register it with headless::set_sound_outputs({&capture_sound::driver}); the
// silent output stays last.
#pragma once

#include <mikmod.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "display/vga.h"

namespace capture_sound {

inline constexpr std::uint32_t rate = 44100;
inline constexpr std::uint32_t channels = 2;
inline constexpr std::uint32_t frame_bytes = channels * 2;  // 16-bit stereo

// Sample frames per refresh as an exact fraction: 44100 * 1796 / 125875,
// reduced.
inline constexpr std::uint64_t refresh_frames_num = 3168144;
inline constexpr std::uint64_t refresh_frames_den = 5035;
static_assert(refresh_frames_num * display::ticks_per_second ==
                  rate * display::ticks_per_refresh * refresh_frames_den,
              "the fraction is the display's refresh at the mixing rate");

// floor(presents * 3168144 / 5035), without overflow for any presents below
// 2^64 / 3168144 * 5035 (far beyond any capture: about 10^8 years of show).
constexpr std::uint64_t sound_frames_for(std::uint64_t presents) {
  return presents / refresh_frames_den * refresh_frames_num +
         presents % refresh_frames_den * refresh_frames_num / refresh_frames_den;
}

// samples: count sample frames of interleaved left, right, native byte order.
// The pointer is valid only during the call.
using sound_sink = std::function<void(const std::int16_t* samples, std::size_t count)>;

// Where the sound goes (none: it is mixed and dropped), and the count of
// sample frames handed out so far, set back to 0.
void reset_capture_sound(sound_sink sink);
std::uint64_t sound_frames_written();

// Fills silence up to sound_frames_for(presents) if less has been written.
void finish_capture_sound(std::uint64_t presents);

extern MDRIVER driver;

}  // namespace capture_sound
