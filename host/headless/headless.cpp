/*
 * Answers the show's platform calls from one shared in-memory record instead of a screen, keyboard
 * or timer. The headless functions set that record up and read it back, while the platform
 * functions advance it as the show runs. Presents raise the count that decides when the scripted
 * key is waiting. Since reset() replaces the whole record, the sink, key and outputs must be set
 * after it.
 */
#include "host/headless/headless.h"

#include <cstdio>
#include <utility>

#include "display/vga.h"
#include "display/platform.h"

namespace headless {
namespace {

struct state {
  std::int64_t clock = 0;
  std::uint64_t presents = 0;
  bool key_scripted = false;
  std::uint64_t key_after = 0;
  frame_sink sink;
  std::vector<MDRIVER*> outputs;
  bool logging = false;
  std::vector<std::string> log;
};

state& host_state() {
  static state s;
  return s;
}

}  // namespace

void reset() { host_state() = state{}; }
void set_frame_sink(frame_sink sink) { host_state().sink = std::move(sink); }

void press_key_after_presents(std::uint64_t n) {
  host_state().key_scripted = true;
  host_state().key_after = n;
}

std::uint64_t presents() { return host_state().presents; }
std::int64_t clock() { return host_state().clock; }
void advance_clock(std::int64_t ticks) { host_state().clock += ticks; }
void set_sound_outputs(std::vector<MDRIVER*> drivers) { host_state().outputs = std::move(drivers); }
void enable_event_log(bool on) { host_state().logging = on; }
void log_event(std::string event) {
  if (host_state().logging) host_state().log.push_back(std::move(event));
}
// A reference to the live log, so later events and reset() change what the caller sees.
const std::vector<std::string>& events() { return host_state().log; }

}  // namespace headless

namespace platform {

bool show_picture() {
  headless::log_event("mode 13");
  return true;
}
void hide_picture() { headless::log_event("mode 03"); }

// With 1796 ticks to a refresh, a present at clock 0 leaves 8, which is already outside the
// window, so the next wait adds 1788.
void wait_retrace() {
  auto& s = headless::host_state();
  headless::log_event("retrace");
  const std::int64_t into = s.clock % display::ticks_per_refresh;
  if (into >= display::retrace_ticks) s.clock += display::ticks_per_refresh - into;
}

void present_frame(const std::uint8_t* frame, const std::uint8_t* dac) {
  auto& s = headless::host_state();
  headless::log_event("present");
  // Counted before the sink runs, so presents() called from the sink includes this frame.
  s.presents += 1;
  s.clock += display::retrace_ticks;
  if (s.sink) s.sink(frame, dac);
}

bool key_waiting() {
  auto& s = headless::host_state();
  headless::log_event("key?");
  return s.key_scripted && s.presents >= s.key_after;
}

// Nothing outside the show asks a headless run to end.
bool close_requested() { return false; }

void register_sound_outputs() {
  for (MDRIVER* d : headless::host_state().outputs) MikMod_RegisterDriver(d);
  MikMod_RegisterDriver(&drv_nos);
}

}  // namespace platform
