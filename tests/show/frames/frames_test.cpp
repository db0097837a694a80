// Whole-frame regression checks: the show run once on the headless host, and
// at six presents the 64000 presented palette indices and the 768 DAC bytes
// in force, hashed (FNV-1a, 64 bits) and compared with the recorded hash.
//
// Each checkpoint also has its reference frame in tests/show/frames/<name>.png, an
// indexed PNG whose pixels are the palette indices and whose palette is the
// DAC widened to 8 bits, so it holds the frame exactly. When a check fails,
// the expected, the actual and a diff picture (wrong pixels in magenta over
// the expected picture dimmed) go to <build>/frame-diffs/.
//
// After an intended change to the picture, look at the new frames, then
// re-record the hashes and the reference PNGs with
//
//   cd <build>/bin && TRILLDAX_RECORD_FRAMES=1 ./test_frames
//
// (<build>/bin holds zozoro.mod) and commit tests/show/frames/.
//
// The show's stars come from a generator that is never reset, so the show is
// run once per process: every checkpoint comes from that one run.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "display/vga.h"
#include "host/headless/headless.h"
#include "portable/files.h"
#include "portable/paths.h"
#include "show/program.h"
#include "support/fnv1a.h"
#include "support/png_file.h"

namespace {

constexpr std::size_t index_bytes = display::frame_bytes;
constexpr std::size_t dac_bytes = display::dac_bytes;
constexpr std::size_t frame_bytes = index_bytes + dac_bytes;
using frame_t = std::vector<std::uint8_t>;  // indices, then the DAC

struct checkpoint {
  const char* name;
  std::uint64_t global_frame;  // title frames 0..400, main-show frame m is 401 + m
};

constexpr checkpoint checkpoints[] = {
    {"title-0200", 200},      // title hold: caption and logo in full
    {"main-0000", 401},       // first main-show frame: the black palette
    {"main-0300", 401 + 300},  // Swedish flag, palette A
    {"main-1730", 401 + 1730}, // halfway into the white flash
    {"main-1806", 401 + 1806}, // palette B, the first Australian frame
    {"main-2500", 401 + 2500}, // Australian flag, palette A
};
constexpr std::uint64_t last_frame = 401 + 2500;

std::filesystem::path source_dir() {
  const char* dir = std::getenv("TRILLDAX_SOURCE_DIR");
  return dir ? dir : portable::path_of(TRILLDAX_FRAMES_SOURCE_DIR);
}
std::filesystem::path reference_dir() { return source_dir() / "tests" / "show" / "frames"; }
std::filesystem::path hashes_path() { return reference_dir() / "hashes.txt"; }
std::filesystem::path diff_dir() {
  const char* dir = std::getenv("TRILLDAX_BINARY_DIR");
  return std::filesystem::path(dir ? dir : TRILLDAX_FRAMES_BINARY_DIR) / "frame-diffs";
}

std::uint64_t fnv1a64(const frame_t& bytes) { return fnv1a::hash(bytes); }

std::string hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

void write_reference(const std::filesystem::path& path, const frame_t& frame) {
  std::array<std::uint8_t, dac_bytes> palette{};
  for (std::size_t i = 0; i < dac_bytes; ++i) palette[i] = display::widen_dac(frame[index_bytes + i]);
  const std::string error = png_file::write_indexed(portable::text_of(path), frame.data(), display::screen_width,
                                                    display::screen_height, palette.data());
  ASSERT_TRUE(error.empty()) << error;
}

// The frame held by a reference PNG, or an empty one when it cannot be read.
frame_t read_reference(const std::filesystem::path& path) {
  FILE* file = portable::open_stream(portable::text_of(path), "r");
  if (!file) return {};
  frame_t frame(frame_bytes, 0);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_colorp entries = nullptr;
    int count = 0;
    ok = png_get_image_width(png, info) == 320 && png_get_image_height(png, info) == 200 &&
         png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
         png_get_bit_depth(png, info) == 8 && png_get_PLTE(png, info, &entries, &count) != 0 &&
         count == 256;
    if (ok) {
      for (int y = 0; y < 200; ++y) png_read_row(png, frame.data() + y * 320, nullptr);
      // The 8-bit entries were widened from 6 bits: the top six are the DAC's.
      for (int i = 0; i < 256; ++i) {
        frame[index_bytes + 3 * i] = entries[i].red >> 2;
        frame[index_bytes + 3 * i + 1] = entries[i].green >> 2;
        frame[index_bytes + 3 * i + 2] = entries[i].blue >> 2;
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  if (!ok) return {};
  return frame;
}

std::vector<std::uint8_t> to_rgb(const frame_t& frame) {
  std::vector<std::uint8_t> rgb(index_bytes * 3);
  for (std::size_t i = 0; i < index_bytes; ++i)
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = display::widen_dac(frame[index_bytes + 3 * frame[i] + k]);
  return rgb;
}

// Writes <name>-expected.png, <name>-actual.png and <name>-diff.png; returns
// the number of pixels that differ in index or in colour.
int write_failure_pictures(const std::string& name, const frame_t& expected, const frame_t& actual) {
  std::filesystem::create_directories(diff_dir());
  const auto expected_rgb = to_rgb(expected), actual_rgb = to_rgb(actual);
  std::vector<std::uint8_t> diff(index_bytes * 3);
  int wrong = 0;
  for (std::size_t i = 0; i < index_bytes; ++i) {
    const bool differs = expected[i] != actual[i] ||
                         std::memcmp(&expected_rgb[3 * i], &actual_rgb[3 * i], 3) != 0;
    wrong += differs;
    // Wrong pixels in magenta, the rest the expected picture at a third.
    for (int k = 0; k < 3; ++k)
      diff[3 * i + k] = static_cast<std::uint8_t>(differs ? (k == 1 ? 0 : 255) : expected_rgb[3 * i + k] / 3);
  }
  auto put = [&](const char* suffix, const std::vector<std::uint8_t>& rgb) {
    png_file::write_rgb(portable::text_of(diff_dir() / (name + suffix)), rgb.data(), display::screen_width,
                        display::screen_height);
  };
  put("-expected.png", expected_rgb);
  put("-actual.png", actual_rgb);
  put("-diff.png", diff);
  return wrong;
}

std::map<std::string, std::string> read_hashes() {
  std::map<std::string, std::string> hashes;
  std::ifstream in(hashes_path());
  std::string name, hash;
  while (in >> name >> hash) hashes[name] = hash;
  return hashes;
}

TEST(Frames, CheckpointsMatchTheirRecordedFrames) {
  std::map<std::uint64_t, frame_t> captured;
  std::uint64_t presented = 0;
  // The title's pixels are the same in all 401 frames (caption and logo at
  // their places); only the palette fades them in and out.
  std::uint64_t first_title_indices = 0;
  int title_frames_unlike_the_first = 0;
  headless::reset();
  headless::press_key_after_presents(last_frame + 1);
  headless::set_frame_sink([&](const std::uint8_t* frame, const std::uint8_t* dac) {
    if (presented < 401) {
      const std::uint64_t indices = fnv1a64(frame_t(frame, frame + index_bytes));
      if (presented == 0) first_title_indices = indices;
      title_frames_unlike_the_first += indices != first_title_indices;
    }
    for (const checkpoint& c : checkpoints)
      if (c.global_frame == presented) {
        frame_t& f = captured[presented];
        f.assign(frame, frame + index_bytes);
        f.insert(f.end(), dac, dac + dac_bytes);
      }
    ++presented;
  });
  ASSERT_EQ(show::run_show(), 0);
  ASSERT_EQ(presented, last_frame + 1);
  EXPECT_EQ(title_frames_unlike_the_first, 0);

  const char* record = std::getenv("TRILLDAX_RECORD_FRAMES");
  if (record && std::string(record) == "1") {
    std::ofstream out(hashes_path());
    for (const checkpoint& c : checkpoints) {
      const frame_t& f = captured.at(c.global_frame);
      write_reference(reference_dir() / (std::string(c.name) + ".png"), f);
      out << c.name << ' ' << hex(fnv1a64(f)) << '\n';
    }
    GTEST_SKIP() << "recorded " << hashes_path();
  }

  const auto hashes = read_hashes();
  for (const checkpoint& c : checkpoints) {
    SCOPED_TRACE(c.name);
    const frame_t& actual = captured.at(c.global_frame);
    const std::string actual_hash = hex(fnv1a64(actual));
    const auto recorded = hashes.find(c.name);
    ASSERT_NE(recorded, hashes.end()) << "no hash recorded in tests/show/frames/hashes.txt";
    const frame_t expected = read_reference(reference_dir() / (std::string(c.name) + ".png"));
    ASSERT_EQ(expected.size(), frame_bytes) << "tests/show/frames/" << c.name << ".png unreadable";
    EXPECT_EQ(hex(fnv1a64(expected)), recorded->second)
        << "the reference PNG does not hold the recorded frame";
    if (actual_hash != recorded->second) {
      const int wrong = write_failure_pictures(c.name, expected, actual);
      ADD_FAILURE() << "global frame " << c.global_frame << ": hash " << actual_hash
                    << ", recorded " << recorded->second << "; " << wrong
                    << " pixels differ; pictures in " << diff_dir().string()
                    << "; an intended change is re-recorded with TRILLDAX_RECORD_FRAMES=1";
    }
  }
}

}  // namespace
