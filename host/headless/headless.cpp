#include "host/headless/headless.h"

#include <cstdio>
#include <utility>

#include "display/vga.h"
#include "host/host.h"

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

state& the() {
  static state s;
  return s;
}

}  // namespace

void reset() { the() = state{}; }
void set_frame_sink(frame_sink sink) { the().sink = std::move(sink); }

void press_key_after_presents(std::uint64_t n) {
  the().key_scripted = true;
  the().key_after = n;
}

std::uint64_t presents() { return the().presents; }
std::int64_t clock() { return the().clock; }
void advance_clock(std::int64_t ticks) { the().clock += ticks; }
void set_sound_outputs(std::vector<MDRIVER*> drivers) { the().outputs = std::move(drivers); }
void enable_event_log(bool on) { the().logging = on; }
void log_event(std::string event) {
  if (the().logging) the().log.push_back(std::move(event));
}
const std::vector<std::string>& events() { return the().log; }

}  // namespace headless

namespace host {

void show_picture() { headless::log_event("mode 13"); }
void hide_picture() { headless::log_event("mode 03"); }

void wait_retrace() {
  auto& s = headless::the();
  headless::log_event("retrace");
  const std::int64_t into = s.clock % display::ticks_per_refresh;
  if (into >= display::retrace_ticks) s.clock += display::ticks_per_refresh - into;
}

void show_frame(const std::uint8_t* frame, const std::uint8_t* dac) {
  auto& s = headless::the();
  headless::log_event("present");
  s.presents += 1;
  s.clock += display::retrace_ticks;
  if (s.sink) s.sink(frame, dac);
}

bool key_waiting() {
  auto& s = headless::the();
  headless::log_event("key?");
  return s.key_scripted && s.presents >= s.key_after;
}

void register_sound_outputs() {
  for (MDRIVER* d : headless::the().outputs) MikMod_RegisterDriver(d);
  MikMod_RegisterDriver(&drv_nos);
}

}  // namespace host
