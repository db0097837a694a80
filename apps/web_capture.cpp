// The page's capture mode: the show on the headless host, compiled to
// WebAssembly, with no waiting. It presents exactly frames frames (the
// keystroke scripted as trilldax-capture's --frames N scripts it) and hands
// the page frames from and later, each as the 64768-byte record of
// trilldax-capture's --raw (64000 indices, then the DAC in force, 0..63),
// and the sound of those frames, mixed on the virtual clock by the capture's
// own output (host/headless/capture_sound.h): the samples trilldax-capture's
// --from F --wav writes, 16-bit stereo at 44100 Hz, in the pieces the mixer
// gives them.
// The page hands over the music first (host/web/web_files.h); its script
// reads the frames and the sound (host/web/page/capture.js).
#include <emscripten.h>

#include <cstdint>
#include <cstdio>

#include "host/headless/capture_sound.h"
#include "host/headless/headless.h"
#include "host/web/web_files.h"
#include "show/program.h"

EM_JS(void, page_capture_frame, (int number, const std::uint8_t* frame, const std::uint8_t* dac), {
  Module.page.captureFrame(number, HEAPU8.subarray(frame, frame + 64000), HEAPU8.subarray(dac, dac + 768));
});
EM_JS(void, page_capture_sound, (const std::int16_t* samples, int count), {
  Module.page.captureSound(HEAP16.subarray(samples >> 1, (samples >> 1) + count * 2));
});

// Returns the show's exit status, or -1 when it presented another count of
// frames than asked (it could not start) or the counts make no capture: frames
// below the title's, from outside 0..frames - 1 (the page refuses those, and
// bounds both, before it calls).
extern "C" EMSCRIPTEN_KEEPALIVE int web_capture(int frames, int from) {
  if (frames < show::title_frames || from < 0 || from >= frames) return -1;
  web_files::serve_module_as(show::module_file);
  headless::reset();
  headless::press_key_after_presents(static_cast<std::uint64_t>(frames));
  headless::set_frame_sink([from](const std::uint8_t* frame, const std::uint8_t* dac) {
    const auto number = static_cast<int>(headless::presents() - 1);
    if (number >= from) page_capture_frame(number, frame, dac);
  });
  // The sound from the time of frame from on. The key ends the show right
  // after the update that mixes up to the last present, so nothing comes
  // after the capture's end.
  const std::uint64_t first = capture_sound::sound_frames_for(static_cast<std::uint64_t>(from));
  headless::set_sound_outputs({&capture_sound::driver});
  capture_sound::reset_capture_sound([first](const std::int16_t* samples, std::size_t count) {
    const std::uint64_t start = capture_sound::sound_frames_written();
    if (start + count <= first) return;
    const auto skip = static_cast<std::size_t>(start < first ? first - start : 0);
    page_capture_sound(samples + skip * capture_sound::channels, static_cast<int>(count - skip));
  });
  const int status = show::run_show();
  std::fflush(stdout);
  if (status != 0) return status;
  // A title cut short by the key leaves the sound's tail to fill.
  capture_sound::finish_capture_sound(static_cast<std::uint64_t>(frames));
  return headless::presents() == static_cast<std::uint64_t>(frames) ? 0 : -1;
}
