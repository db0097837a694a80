// The web host: the show in a browser page, compiled to WebAssembly.
//
// The page's scripts (host/web/page/) load the module, show the start screen,
// hand over the music (host/web/web_files.h) and call main() after the user's
// click; from then on the show's one thread runs its blocking loop unchanged.
// That thread is the page's worker (host/web/page/show-worker.js), which also
// draws the picture, wherever a worker can draw into the canvas
// (OffscreenCanvas), and the page's main thread elsewhere; the module's page
// side (Module.page, host/web/page/show-runner.js) is the same on either.
// Asyncify lets wait_retrace() sleep (emscripten_sleep) and give the browser
// its turn; when the show returns, the page shows the console.
//
//   Clock      the refresh grid (display/refresh_grid.h) over the
//              page's performance.now(), origin at show_picture() (the page
//              is told it, for its pacing figures): each wait
//              sleeps to the next grid point, never returning in the refresh
//              of the latest present, however coarse the page's clock; a
//              stall skips the refreshes it missed and resyncs, no burst.
//   Present    the frame buffer and the DAC as they stand are kept, and the
//              page is told; the latest present is drawn at the display's
//              own rate: by WebGL from the frame's indices and
//              web_palette_latest() (the DAC widened by display::widen_dac),
//              or by the 2D canvas from web_draw_latest(), the frame
//              through that palette as an RGBA picture.
//   Work       the time the show spends between two retrace waits goes to the
//              page with each present, for the benchmark.
//   Keys       the page's keystrokes (host/web/page/keys.js: not a modifier
//              alone, an auto-repeat or a fullscreen key) and, after the
//              start, taps on the picture; close_requested() is always false:
//              a page being left takes the show with it.
//   Sound      web_sound: MikMod's software mixer into the page's
//              AudioWorklet (host/web/page/sound-output.js on the show's
//              thread), silent where the page has no audio.
//
// The page reaches the host through these exports (C linkage):
#pragma once

#include <cstdint>

extern "C" {
// The DAC of the latest present widened to 256 RGBA entries (1024 bytes), or
// 0 when nothing has been presented since show_picture().
const std::uint8_t* web_palette_latest();
// Converts the latest presented frame through its DAC into the 320 x 200
// RGBA picture and returns the picture's address (256000 bytes), or 0 when
// nothing has been presented since show_picture().
const std::uint8_t* web_draw_latest();
// The latest present as the host received it, for the page's checks: the
// frame (64000 indices) and the DAC in force at that present (768 entries,
// 0..63), which the palette of the next frame may already have overwritten in
// the display.
const std::uint8_t* web_presented_frame();
const std::uint8_t* web_presented_dac();
}

namespace web_host {

// The show has returned with this exit status: the page is told, after the
// console's last line has reached it (apps/web_show.cpp).
void show_ended(int status);

}  // namespace web_host
