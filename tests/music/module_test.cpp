// zozoro.mod as the show's music library plays it: through its order list
// once, then, at the position jump of its last position, back to the loop
// point the score names, so it goes on for as long as the show runs.
#include <gtest/gtest.h>
#include <mikmod.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/module.h"
#include "portable/paths.h"

namespace {

// The target of the position jump (Bxx) in the score's last position. The
// build gives the score's place (TRILLDAX_SCORE), as it does to the writer.
int loop_point_of_score(int* positions) {
  std::ifstream in(portable::path_of(TRILLDAX_SCORE));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  music::song s;
  std::string error;
  if (!music::read_score(text, s, &error)) return -1;
  *positions = static_cast<int>(s.orders.size());
  int target = -1;
  for (const auto& row : s.patterns[s.orders.back()])
    for (const music::cell& c : row)
      if (c.effect == 0xB) target = c.param;
  return target;
}

TEST(Module, PlaysItsOrderOnceThenJumpsBackToTheLoopPoint) {
  int positions = 0;
  const int loop_point = loop_point_of_score(&positions);
  ASSERT_GT(loop_point, 0) << "the score's last position jumps back past the intro";

  md_mixfreq = 44100;
  md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC;
  md_device = 0;
  MikMod_RegisterLoader(&load_mod);
  MikMod_RegisterDriver(&drv_nos);
  ASSERT_EQ(MikMod_Init(""), 0);
  MODULE* module = Player_Load("zozoro.mod", 64, 0);
  ASSERT_NE(module, nullptr) << MikMod_strerror(MikMod_errno);
  EXPECT_EQ(module->numchn, 4);
  EXPECT_EQ(module->numpos, positions);
  MikMod_SetNumVoices(module->numchn, -1);
  Player_Start(module);

  // The silent output mixes a fixed block per update; positions last
  // seconds, so each is seen many times over.
  std::vector<int> seen{module->sngpos};
  for (int update = 0; update < 20000 && seen.size() < static_cast<std::size_t>(positions) + 2; ++update) {
    MikMod_Update();
    if (module->sngpos != seen.back()) seen.push_back(module->sngpos);
  }
  std::vector<int> expected;
  for (int p = 0; p < positions; ++p) expected.push_back(p);
  expected.push_back(loop_point);
  expected.push_back(loop_point + 1);
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(Player_Active());

  Player_Stop();
  Player_Free(module);
  MikMod_Exit();
}

}  // namespace
