// libFuzzer over the show's music start-up with a corrupted zozoro.mod: the
// same settings, the MOD reader alone, the silent output, the output opened
// once; then for each input the show's load from a file named zozoro.mod in
// the current folder, the voice count, the start, a second and a half of
// updates (patterns, effects and samples all played), stop and free.
//
// Every input must end in one of the show's two ways: a load error (the
// show's "MikMod Error" exit) or a module that plays and is freed. A crash, a
// sanitizer report, a leak or a hang is a finding. libmikmod is the system's
// uninstrumented library: the sanitizers see its heap (allocations, frees,
// the C library's copies) but not each of its reads, and the fuzzer gets no
// coverage from inside it, so mutations are blind there.
#include <mikmod.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int updates_per_input = 8;  // the silent output mixes 8192 frames per update

bool open_music() {
  md_mixfreq = 44100;
  md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC;
  md_device = 0;
  MikMod_RegisterLoader(&load_mod);
  MikMod_RegisterDriver(&drv_nos);
  return MikMod_Init("") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // A folder of our own under TMPDIR, so the file name is the show's own.
    std::string dir = (std::filesystem::temp_directory_path() / "modules-fuzz.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
    return open_music();
  }();
  if (!ready) std::abort();

  std::FILE* file = std::fopen("zozoro.mod", "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();

  MODULE* module = Player_Load("zozoro.mod", 64, 0);
  if (module == nullptr) return 0;  // the show's "MikMod Error" exit
  MikMod_SetNumVoices(module->numchn, -1);
  Player_Start(module);
  for (int i = 0; i < updates_per_input; ++i) MikMod_Update();
  Player_Stop();
  Player_Free(module);
  return 0;
}
