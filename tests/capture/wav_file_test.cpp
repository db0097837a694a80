// The WAV writer's own failures: a file dropped without close_wav, a disk
// that is full.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tools/wav_file.h"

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

TEST(WavFile, DroppedWithoutCloseReleasesTheFile) {
  const std::string dir = temp_folder();
  ASSERT_FALSE(dir.empty());
  const std::vector<std::int16_t> samples(2 * 1000, 7);
  const int before = open_files();
  {
    std::optional<capture::wav_file> wav;
    wav.emplace();
    ASSERT_TRUE(capture::open_wav(*wav, dir + "/dropped.wav", 1000)) << wav->error;
    capture::write_wav(*wav, samples.data(), 1000);
    EXPECT_EQ(open_files(), before + 1);
  }  // an early return of the capture: close_wav never reached
  EXPECT_EQ(open_files(), before) << "the file is still open after the writer is gone";
  ::unlink((dir + "/dropped.wav").c_str());
  ::rmdir(dir.c_str());
}

TEST(WavFile, FullDiskSaysWhichFileAndWhy) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  capture::wav_file wav;
  EXPECT_FALSE(capture::open_wav(wav, "/dev/full", 1000));
  EXPECT_EQ(wav.error, "cannot write /dev/full: No space left on device");
}

}  // namespace
