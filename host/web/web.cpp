#include "host/web/web.h"

#include <emscripten.h>
#include <mikmod.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/vga.h"
#include "display/platform.h"
#include "display/refresh_grid.h"
#include "host/web/web_sound.h"

// The page's side of the host (host/web/page/show-runner.js hands these over
// as Module.page when it instantiates the module).
EM_JS(void, page_show_picture, (double origin_ms), { Module.page.showPicture(origin_ms); });
EM_JS(void, page_hide_picture, (), { Module.page.hidePicture(); });
EM_JS(void, page_presented, (double refresh, double work_ms), { Module.page.presented(refresh, work_ms); });
EM_JS(int, page_key_waiting, (), { return Module.page.keyWaiting ? 1 : 0; });
EM_JS(void, page_show_ended, (int status), { Module.page.showEnded(status); });

namespace {

struct host_state {
  double t0_ms = 0;  // the grid's origin on the page's clock
  // The refresh of the latest present: the next wait returns in a later one.
  std::int64_t presented = -1;
  // The show's own work of a frame: from the end of one retrace wait to the
  // start of the next, on the page's clock.
  double woke_ms = 0;
  double work_ms = 0;
  const std::uint8_t* frame = nullptr;
  std::array<std::uint8_t, 768> dac{};
  std::array<std::uint32_t, 256> lut{};  // the DAC widened, RGBA bytes in memory order
  std::array<std::uint32_t, display::frame_bytes> rgba{};
};

host_state& web_state() {
  static host_state s;
  return s;
}

// The page's clock in ns after the grid's origin. performance.now() is a
// double of ms, coarsened by the browser to some microseconds.
std::int64_t elapsed_ns(const host_state& s) {
  return static_cast<std::int64_t>(std::llround((emscripten_get_now() - s.t0_ms) * 1e6));
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_palette_latest() {
  auto& s = web_state();
  if (s.frame == nullptr) return nullptr;
  for (std::size_t i = 0; i < s.lut.size(); ++i) {
    const std::uint32_t r = display::widen_dac(s.dac[3 * i]);
    const std::uint32_t g = display::widen_dac(s.dac[3 * i + 1]);
    const std::uint32_t b = display::widen_dac(s.dac[3 * i + 2]);
    s.lut[i] = r | g << 8 | b << 16 | 0xFF000000u;
  }
  return reinterpret_cast<const std::uint8_t*>(s.lut.data());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_draw_latest() {
  auto& s = web_state();
  if (web_palette_latest() == nullptr) return nullptr;
  for (std::size_t i = 0; i < s.rgba.size(); ++i) s.rgba[i] = s.lut[s.frame[i]];
  return reinterpret_cast<const std::uint8_t*>(s.rgba.data());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_presented_frame() { return web_state().frame; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_presented_dac() { return web_state().dac.data(); }

}  // extern "C"

namespace platform {

bool show_picture() {
  auto& s = web_state();
  s.frame = nullptr;  // black until the first present
  s.t0_ms = s.woke_ms = emscripten_get_now();
  s.presented = -1;
  page_show_picture(s.t0_ms);
  return true;  // the page's canvas is always there
}

void hide_picture() {
  web_state().frame = nullptr;
  page_hide_picture();
}

void wait_retrace() {
  auto& s = web_state();
  s.work_ms = emscripten_get_now() - s.woke_ms;
  // The page's clock moves in steps (0.1 ms in Chromium) longer than the
  // retrace window: a short frame would still read "inside the window" and
  // present again in the same refresh, so the wait goes by the refresh of the
  // latest present. A timer may fire a little early by the rounding of its
  // milliseconds: the wait ends only once the grid says so.
  for (;;) {
    const std::int64_t now = elapsed_ns(s);
    const std::int64_t deadline = display::retrace_deadline_after(now, s.presented);
    if (deadline < 0) break;
    const auto ms = static_cast<unsigned>((deadline - now + 999'999) / 1'000'000);
    emscripten_sleep(ms);
    if (elapsed_ns(s) >= deadline) break;
  }
  s.woke_ms = emscripten_get_now();
}

void present_frame(const std::uint8_t* frame, const std::uint8_t* dac) {
  auto& s = web_state();
  s.frame = frame;
  std::memcpy(s.dac.data(), dac, s.dac.size());
  // The refresh of the grid this present falls in, for the next wait and the
  // page's pacing figures.
  s.presented = display::refresh_at(std::max<std::int64_t>(0, elapsed_ns(s)));
  page_presented(static_cast<double>(s.presented), s.work_ms);
}

bool key_waiting() { return page_key_waiting() != 0; }

bool close_requested() { return false; }

void register_sound_outputs() {
  MikMod_RegisterDriver(&web_sound::driver);
  MikMod_RegisterDriver(&drv_nos);
}

}  // namespace platform

void web_host::show_ended(int status) {
  std::fflush(stdout);
  page_show_ended(status);
}
