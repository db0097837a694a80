// The WAV writer's own failures: a file dropped without close_wav, a disk
// that is full (here /dev/full; tests/capture/capture.sh fills a small
// tmpfs), and an earlier file at its name.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "capture/wav_file.h"

namespace {

// Open file descriptors of this process.
int open_files() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
}

std::string temp_folder() {
  std::string pattern = ::testing::TempDir() + "wav-XXXXXX";
  const char* made = ::mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

// The names in a folder.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  ::closedir(d);
  return names;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WavFile, DroppedWithoutCloseReleasesTheFileAndLeavesNothing) {
  const std::string dir = temp_folder();
  ASSERT_FALSE(dir.empty());
  const std::vector<std::int16_t> samples(2 * 1000, 7);
  const int before = open_files();
  {
    std::optional<capture::wav_file> wav;
    wav.emplace();
    ASSERT_TRUE(capture::open_wav(*wav, dir + "/dropped.wav")) << wav->error;
    capture::write_wav(*wav, samples.data(), 1000);
    EXPECT_EQ(open_files(), before + 1);
  }  // an early return of the capture: close_wav never reached
  EXPECT_EQ(open_files(), before) << "the file is still open after the writer is gone";
  EXPECT_TRUE(names_in(dir).empty()) << "a dropped WAV left " << names_in(dir).front();
  ::rmdir(dir.c_str());
}

// Written under a hidden name: an earlier file of the name is as it was
// until the WAV is complete, and then replaced whole.
TEST(WavFile, ReplacesAnEarlierFileOnlyWhenComplete) {
  const std::string dir = temp_folder();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/sound.wav";
  { std::ofstream(path) << "earlier"; }
  const std::vector<std::int16_t> samples(2 * 3000, 7);
  {
    capture::wav_file wav;
    ASSERT_TRUE(capture::open_wav(wav, path)) << wav.error;
    capture::write_wav(wav, samples.data(), 3000);
    EXPECT_EQ(contents(path), "earlier");
    capture::discard_wav(wav);
  }
  EXPECT_EQ(contents(path), "earlier") << "a discarded WAV touched the earlier file";
  EXPECT_EQ(names_in(dir).size(), 1u);
  capture::wav_file wav;
  ASSERT_TRUE(capture::open_wav(wav, path)) << wav.error;
  capture::write_wav(wav, samples.data(), 3000);
  EXPECT_EQ(contents(path), "earlier");
  ASSERT_TRUE(capture::close_wav(wav)) << wav.error;
  EXPECT_TRUE(wav.kept);
  EXPECT_EQ(wav.kept_frames, 3000u);
  EXPECT_EQ(contents(path).size(), 44u + 3000u * 4u);
  EXPECT_EQ(names_in(dir).size(), 1u) << "the hidden name is left";
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

TEST(WavFile, FullDiskSaysWhichFileAndWhy) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  capture::wav_file wav;
  EXPECT_FALSE(capture::open_wav(wav, "/dev/full"));
  EXPECT_EQ(wav.error, "cannot write /dev/full: No space left on device");
}

}  // namespace
