// The module writer: the score reader, the M.K. layout and the length of one
// pass, on small scores written for each case.
#include <gtest/gtest.h>

#include <string>

#include "music/module.h"

namespace {

// One sample, one track of four rows, a pattern of it; extra lines appended.
std::string score(const std::string& track_rows, const std::string& channel = "ch1 t",
                  const std::string& more = "") {
  return "title test\nsample 1 hat\ntrack t\n" + track_rows + "end\npattern p\n  " + channel + "\nend\n" + more +
         "order p\n";
}

const std::string four_rows = "  00 C#2 01 037  # a sharp is no comment\n  01 ---\n  02 B-3 .. C20\n  03 --- .. ...\n";

TEST(Score, ReadsTracksTranspositionAndRepeatsIntoTheModLayout) {
  music::song s;
  std::string error;
  ASSERT_TRUE(music::read_score(score(four_rows, "ch2 t-2"), s, &error)) << error;
  ASSERT_EQ(s.patterns.size(), 1u);
  const auto& p = s.patterns[0];
  // C#2 down two semitones is B-1; the four rows repeat down the pattern.
  for (int row : {0, 4, 60}) {
    EXPECT_EQ(p[row][1].note, 12) << row;
    EXPECT_EQ(p[row][1].sample, 1);
    EXPECT_EQ(p[row][1].effect, 0x0);
    EXPECT_EQ(p[row][1].param, 0x37);
  }
  EXPECT_EQ(p[2][1].note, 34);  // B-3 - 2 = A-3
  EXPECT_EQ(p[2][1].effect, 0xC);
  EXPECT_EQ(p[0][0].note, 0) << "a channel left out is silent";

  const auto bytes = music::write_mod(s);
  const std::size_t sample_bytes = s.samples[0].data.size();
  ASSERT_EQ(bytes.size(), 1084u + 1024u + sample_bytes);
  EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
  EXPECT_EQ(bytes[950], 1) << "one position";
  // Row 0, channel 2: sample 1, period of B-1 (453 = 0x1C5), effect 037.
  const std::size_t cell = 1084 + 4;
  EXPECT_EQ(bytes[cell], 0x01);
  EXPECT_EQ(bytes[cell + 1], 0xC5);
  EXPECT_EQ(bytes[cell + 2], 0x10);
  EXPECT_EQ(bytes[cell + 3], 0x37);
  // Sample 1's record: length in words, big-endian.
  EXPECT_EQ(bytes[42] * 256 + bytes[43], static_cast<int>(sample_bytes / 2));
}

TEST(Score, RefusesWhatItCannotWriteFaithfully) {
  struct row {
    std::string text;
    const char* says;
  };
  const row rows[] = {
      {score("  00 C-2\n  02 C-2\n  02 ---\n  03 ---\n"), "expected row 01"},
      {score(four_rows, "ch1 t+3"), "leaves the range"},
      {score(four_rows, "ch1 nothing"), "unknown track"},
      {score("  00 C-2 01 E61\n  01 ---\n  02 ---\n  03 ---\n"), "not supported"},
      {score("  00 H-2\n  01 ---\n  02 ---\n  03 ---\n"), "bad note"},
      {score("  00 E#2\n  01 ---\n  02 ---\n  03 ---\n"), "bad note"},
      {score("  00 C-2 01 C41\n  01 ---\n  02 ---\n  03 ---\n"), "volume above 64"},
      {score("  00 C-2 07\n  01 ---\n  02 ---\n  03 ---\n"), "undefined sample"},
      {score("  00 ---\n  01 ---\n  02 ---\n"), "must have 1, 2, 4"},
      {"sample 1 kazoo\n", "unknown instrument"},
      {"track t\n  00 ---\n", "track 't' has no end"},
      {"track t\n  00 ---\nend\npattern p\n  ch1 t\n", "pattern 'p' has no end"},
      {[] {
         std::string t = "track t\n";
         for (int i = 0; i <= 64; ++i) t += "  " + std::string(i < 10 ? "0" : "") + std::to_string(i) + " ---\n";
         return t + "end\n";
       }(),
       "track longer than 64 rows"},
  };
  for (const row& r : rows) {
    music::song s;
    std::string error;
    EXPECT_FALSE(music::read_score(r.text, s, &error)) << r.says;
    EXPECT_NE(error.find(r.says), std::string::npos) << "got: " << error;
    EXPECT_EQ(error.rfind("score:", 0), 0u) << "the line is named: " << error;
  }
}

// A track of n empty rows with one effect at row `at`.
std::string effect_track(const std::string& name, int n, int at, const std::string& effect) {
  std::string text = "track " + name + "\n";
  for (int r = 0; r < n; ++r)
    text += "  " + std::string(r < 10 ? "0" : "") + std::to_string(r) + (r == at ? " --- .. " + effect : " ---") + "\n";
  return text + "end\n";
}

TEST(Score, OnePassFollowsSpeedTempoBreaksAndJumps) {
  // Pattern p is four empty rows repeated; q carries the effect under test.
  // A row lasts speed * 2.5 / tempo s: 0.12 s at the default 6 / 125.
  struct row {
    std::string q_track;
    std::string order;
    double seconds;
  };
  const row rows[] = {
      {effect_track("e", 64, 0, "F03"), "q p", 64 * 0.06 * 2},                 // speed 3 from row 0, and it stays
      {effect_track("e", 64, 0, "F7D"), "q", 64 * 0.12},                       // tempo 125 written out
      {effect_track("e", 64, 0, "FFA"), "q", 64 * 0.06},                       // tempo 250
      {effect_track("e", 16, 15, "D32"), "q p", 16 * 0.12 + 32 * 0.12},        // break at 15 into row 32 of p
      {effect_track("e", 64, 63, "B00"), "p q", 128 * 0.12},                   // back to the start: played once
      {effect_track("e", 64, 63, "B01"), "p q", 128 * 0.12},                   // a loop of q alone: p, then q once
  };
  for (const row& r : rows) {
    const std::string text = "title test\nsample 1 hat\ntrack t\n" + four_rows + "end\n" + r.q_track +
                             "pattern p\n  ch1 t\nend\npattern q\n  ch3 e\nend\norder " + r.order + "\n";
    music::song s;
    std::string error;
    ASSERT_TRUE(music::read_score(text, s, &error)) << error;
    EXPECT_NEAR(music::play_seconds(s), r.seconds, 1e-9) << text;
  }
}

}  // namespace
