// The show's music calls, watched through a sound output of the test's own on
// the headless host: the library's silent output with every call that matters
// written into the host's event log. One record serves every test (the
// library keeps its list of outputs for the life of the process), switched by
// what the test wants of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "host/headless/headless.h"
#include "portable/paths.h"
#include "show/program.h"

namespace {

using events_t = std::vector<std::string>;

struct wanted {
  bool present = true;     // what its presence test answers
  bool init_fails = false; // passes the presence test, then cannot open
};

wanted want;
MDRIVER silent;  // the library's silent output, whose work the probe passes on
MDRIVER probe;

BOOL probe_present() { return want.present ? 1 : 0; }
int probe_init() {
  if (want.init_fails) {
    MikMod_errno = MMERR_OPENING_AUDIO;
    return 1;
  }
  headless::log_event("Init");
  return silent.Init();
}
void probe_exit() {
  headless::log_event("Exit");
  silent.Exit();
}
int probe_play_start() {
  headless::log_event("PlayStart");
  return silent.PlayStart();
}
void probe_play_stop() {
  headless::log_event("PlayStop");
  silent.PlayStop();
}
void probe_update() {
  headless::log_event("Update");
  silent.Update();
}
void probe_sample_unload(SWORD handle) {
  headless::log_event("SampleUnload");
  silent.SampleUnload(handle);
}

void set_up_probe(wanted w) {
  want = w;
  if (probe.Name == nullptr) {
    silent = drv_nos;
    probe = drv_nos;
    probe.next = nullptr;
    probe.Name = "Test output";
    probe.Alias = "test";
    probe.IsPresent = probe_present;
    probe.Init = probe_init;
    probe.Exit = probe_exit;
    probe.PlayStart = probe_play_start;
    probe.PlayStop = probe_play_stop;
    probe.Update = probe_update;
    probe.SampleUnload = probe_sample_unload;
  }
  headless::reset();
  headless::set_sound_outputs({&probe});
  headless::enable_event_log(true);
}

std::ptrdiff_t count(const events_t& e, const std::string& what) { return std::count(e.begin(), e.end(), what); }

std::ptrdiff_t first(const events_t& e, const std::string& what) {
  return std::find(e.begin(), e.end(), what) - e.begin();
}

std::ptrdiff_t last(const events_t& e, const std::string& what) {
  const auto at = std::find(e.rbegin(), e.rend(), what);
  return at == e.rend() ? -1 : static_cast<std::ptrdiff_t>(e.rend() - at) - 1;
}

TEST(MusicCalls, KeyDuringTheTitleStartsAndStopsPlaybackWithNoUpdateBetween) {
  set_up_probe({});
  headless::press_key_after_presents(0);
  ASSERT_EQ(show::run_show(), 0);
  const events_t e = headless::events();
  ASSERT_EQ(count(e, "PlayStart"), 1);
  ASSERT_EQ(count(e, "PlayStop"), 1);
  EXPECT_EQ(count(e, "Update"), 0);
  // Started after the title's last frame, stopped at the first keyboard test.
  EXPECT_GT(first(e, "PlayStart"), last(e, "present"));
  EXPECT_LT(first(e, "PlayStart"), first(e, "key?"));
  EXPECT_GT(first(e, "PlayStop"), first(e, "key?"));
}

TEST(MusicCalls, ShutDownStopsThenFreesThenClosesAllBeforeTextMode) {
  set_up_probe({});
  headless::press_key_after_presents(401 + 3);
  ASSERT_EQ(show::run_show(), 0);
  const events_t e = headless::events();
  const auto stop = first(e, "PlayStop");
  const auto exit = first(e, "Exit");
  ASSERT_LT(stop, static_cast<std::ptrdiff_t>(e.size()));
  // Freeing the module gives every sample back to the output: between the
  // stop and the close, and nowhere else.
  EXPECT_EQ(first(e, "SampleUnload"), stop + 1);
  EXPECT_EQ(last(e, "SampleUnload"), exit - 1);
  EXPECT_GT(count(e, "SampleUnload"), 0);
  EXPECT_EQ(count(e, "Exit"), 1);
  EXPECT_EQ(e.back(), "mode 03");
  EXPECT_EQ(last(e, "mode 03"), exit + 1);
}

TEST(MusicCalls, OneUpdatePerMainShowFrameAsItsLastStepAndNoneInTheTitle) {
  set_up_probe({});
  const std::uint64_t main_frames = 5;
  headless::press_key_after_presents(401 + main_frames);
  ASSERT_EQ(show::run_show(), 0);
  const events_t e = headless::events();
  EXPECT_EQ(count(e, "Update"), static_cast<long>(main_frames));
  EXPECT_GT(first(e, "Update"), first(e, "PlayStart"));
  // Each main-show frame: ... present, update, then the next frame's key test.
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i] != "Update") continue;
    EXPECT_EQ(e[i - 1], "present") << "event " << i;
    ASSERT_LT(i + 1, e.size());
    EXPECT_EQ(e[i + 1], "key?") << "event " << i;
  }
}

TEST(MusicCalls, OutputChoice) {
  // The output passes its presence test but cannot open: the driver error
  // line, before the module is read and the picture shown, status 1. An
  // output that is not there: the silent output takes over without a word.
  struct row {
    wanted w;
    int status;
    const char* line;  // expected stdout, or null for the show's normal lines
  };
  const row rows[] = {
      {{true, true}, 1, "MikMod driver error: Could not open sound device\n"},
      {{false, false}, 0, nullptr},
  };
  for (const row& r : rows) {
    set_up_probe(r.w);
    headless::press_key_after_presents(401 + 2);
    testing::internal::CaptureStdout();
    const int status = show::run_show();
    const std::string out = testing::internal::GetCapturedStdout();
    const events_t e = headless::events();
    EXPECT_EQ(status, r.status) << "present " << r.w.present;
    if (r.line != nullptr) {
      EXPECT_EQ(out, r.line);
      EXPECT_EQ(count(e, "mode 13"), 0);
    } else {
      EXPECT_EQ(out.find("MikMod"), std::string::npos) << out;
      EXPECT_NE(out.find("Oi, oi, oi!"), std::string::npos) << out;
      EXPECT_EQ(count(e, "Init"), 0) << "an output that is not there is never opened";
      EXPECT_EQ(count(e, "present"), 403);
    }
  }
}

}  // namespace

namespace {

TEST(MusicCalls, AFileOfAnotherFormatIsRefusedAfterEarlierShowsInTheSameProcess) {
  // The show has run before in this process (the shows above, and this one):
  // the module reader it registered then must not make the next load test a
  // file of another format for ever.
  set_up_probe({});
  headless::press_key_after_presents(401);
  ASSERT_EQ(show::run_show(), 0);

  const std::filesystem::path text =
      std::filesystem::temp_directory_path() / ("trilldax-not-a-module-" + std::to_string(std::rand()) + ".txt");
  std::ofstream(text) << "These lines are no module of any kind.\nNot one.\n";
  set_up_probe({});
  headless::press_key_after_presents(401);
  testing::internal::CaptureStdout();
  // A load that never returns would hold the test for ever: it runs apart,
  // and a minute without an answer is a failure.
  std::future<int> status = std::async(std::launch::async, [&text] { return show::run_show(text.string().c_str()); });
  if (status.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fputs("the load of a file of another format never returned\n", stderr);
    std::_Exit(1);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  std::filesystem::remove(text);
  EXPECT_EQ(status.get(), 1);
  EXPECT_EQ(out, "MikMod Error: Module format not recognized\n");
}

// The module read by its own name from a folder outside ASCII (on Windows
// by the wide calls: the library's own fopen would read the name in the ANSI
// code page and not find it).
TEST(MusicCalls, TheModuleIsReadFromAFolderOutsideAscii) {
  std::error_code ec;
  const std::filesystem::path scratch = portable::make_private_folder("trilldax-music", ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::filesystem::path folder = scratch / portable::path_of("Åsa Öberg 日本");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::copy_file("zozoro.mod", folder / "zozoro.mod");
  set_up_probe({});
  headless::press_key_after_presents(401);
  testing::internal::CaptureStdout();
  const int status = show::run_show(portable::text_of(folder / "zozoro.mod").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  std::filesystem::remove_all(scratch);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.find("MikMod"), std::string::npos) << out;
}

}  // namespace
