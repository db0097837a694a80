// The song file, the module without its samples as the web page carries it:
// read back into the module's very bytes, and refused whole when it is not
// one that this code's instruments make.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/module.h"

namespace {

music::song the_score() {
  std::ifstream in(TRILLDAX_SCORE);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  music::song s;
  std::string error;
  EXPECT_TRUE(music::read_score(text, s, &error)) << error;
  return s;
}

TEST(SongFile, GivesBackTheModuleToTheLastByte) {
  const music::song s = the_score();
  const auto module = music::write_mod(s);
  const auto file = music::write_song_file(s);
  // The header as it is, and the patterns, in a channel's order; no samples.
  ASSERT_EQ((file.size() - 1084) % 1024, 0u);
  const std::size_t patterns = (file.size() - 1084) / 1024;
  ASSERT_GT(patterns, 0u);
  EXPECT_LT(file.size(), module.size() / 4) << "the samples are left out";
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 1084, module.begin()));
  // Channel 2's cell of pattern 0, row 1 is the 66th cell of the file's.
  EXPECT_TRUE(std::equal(file.begin() + 1084 + (1 * patterns * 64 + 1) * 4,
                         file.begin() + 1084 + (1 * patterns * 64 + 1) * 4 + 4, module.begin() + 1084 + (4 + 1) * 4));

  std::vector<std::uint8_t> read;
  std::string error;
  ASSERT_TRUE(music::read_song_file(file, read, &error)) << error;
  EXPECT_EQ(read, module);
}

TEST(SongFile, RefusesWhatItCannotMakeTheModuleOf) {
  const auto good = music::write_song_file(the_score());
  const auto with = [&good](std::size_t at, const std::string& bytes) {
    auto f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  struct bad {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* says;
  };
  // Sample 1 is "kick": its name at byte 20, its length in words at 42.
  const bad cases[] = {
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "patterns take"},
      {"a pattern too many", [&] { auto f = good; f.resize(f.size() + 1024); return f; }(), "patterns take"},
      {"no header", std::vector<std::uint8_t>(good.begin(), good.begin() + 1000), "no 4-channel module header"},
      {"another signature", with(1080, "6CHN"), "no 4-channel module header"},
      {"an instrument not made here", with(20, "gong"), "sample 1 (gong) names no instrument"},
      {"a sample of no name", with(20, std::string(4, '\0')), "sample 1 () names no instrument"},
      {"another length", with(42, std::string("\x01\x02", 2)), "sample 1 (kick) is not the instrument made here"},
      {"a loop", with(48, std::string("\x00\x08", 2)), "sample 1 (kick) is not the instrument made here"},
  };
  for (const bad& c : cases) {
    std::vector<std::uint8_t> module = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(music::read_song_file(c.file, module, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(module, (std::vector<std::uint8_t>{1, 2, 3})) << c.what << ": nothing half-read escapes";
  }
}

}  // namespace
