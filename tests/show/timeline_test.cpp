// The timeline's schedules, read from the display's palette as it stands at
// each present. One table of frames is checked twice: on the timeline's steps
// driven the way the program frame drives them, with made-up palettes that
// differ in every entry, and on the whole show run on the headless host with
// the stored palettes. Expected palettes come from the fade formula.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/palette.h"
#include "display/vga.h"
#include "host/headless/headless.h"
#include "portable/paths.h"
#include "portable/pointer_text.h"
#include "show/program.h"
#include "show/timeline.h"

namespace {

using planar = std::array<std::uint8_t, 768>;
using dac_t = std::array<std::uint8_t, 768>;  // 256 x (r, g, b), as the display holds it

enum which { black, logo, pal_a, pal_b };

// The console lines of a normal run of the show, each address as ADDRESS
// (tests/lib/show_console.txt).
std::string show_console_lines() {
  std::ifstream in(portable::path_of(TRILLDAX_SHOW_CONSOLE_LINES));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct palettes {
  planar p[4];
  const planar& operator[](which w) const { return p[w]; }
};

// One fade step in the display's packed order.
dac_t fade(const planar& from, const planar& to, int step) {
  dac_t out{};
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      const int a = from[256 * c + i], b = to[256 * c + i];
      out[3 * i + c] = static_cast<std::uint8_t>(a + (b - a) * step / 150);
    }
  return out;
}

dac_t current_dac() {
  dac_t d;
  std::copy(display::dac(), display::dac() + 768, d.begin());
  return d;
}

planar from_packed(const std::uint8_t* packed) {
  planar p;
  for (int k = 0; k < 256; ++k)
    for (int c = 0; c < 3; ++c) p[256 * c + k] = static_cast<std::uint8_t>(packed[3 * k + c] >> 2);
  return p;
}

palettes stored_palettes() {
  return {{planar{}, from_packed(assets::logo_palette()), from_packed(assets::palette_a()),
           from_packed(assets::palette_b())}};
}

// Different in every entry and component, so a fade that picks the wrong
// source, target or step shows.
palettes made_up_palettes() {
  palettes s{};
  for (int k = 0; k < 768; ++k) {
    s.p[logo][k] = static_cast<std::uint8_t>((k * 3 + 20) % 64);
    s.p[pal_a][k] = static_cast<std::uint8_t>((k * 5 + 1) % 64);
    s.p[pal_b][k] = static_cast<std::uint8_t>(63 - (k * 7) % 60);
  }
  return s;
}

bool australian(const show::timeline& t) {
  return t.left_texture == assets::texture(0) && t.right_texture == assets::texture(1);
}
bool swedish(const show::timeline& t) {
  return t.left_texture == assets::texture(2) && t.right_texture == assets::texture(3);
}

// The flag a main-show frame draws: Swedish below 1806, then alternating
// every 1806 frames.
bool australian_at(int m) { return m >= 1806 && ((m - 1806) / 1806) % 2 == 0; }

// The points of the schedules and what the display must hold at each.
struct point {
  bool title;
  int frame;
  which from, to;
  int step;
};

std::vector<point> schedule_points() {
  std::vector<point> pts = {
      {true, 0, black, logo, 0},      {true, 1, black, logo, 1},      {true, 149, black, logo, 149},
      {true, 150, black, logo, 149},  {true, 249, black, logo, 149},  {true, 250, logo, black, 0},
      {true, 251, logo, black, 1},    {true, 399, logo, black, 149},  {true, 400, logo, black, 149},
      {false, 0, black, pal_a, 0},    {false, 149, black, pal_a, 149}, {false, 150, black, pal_a, 149},
      {false, 1655, black, pal_a, 149},
  };
  for (int k = 0; k <= 2; ++k) {
    const int base = 1806 * k;
    if (k > 0) pts.push_back({false, 1655 + base, pal_b, pal_a, 149});
    pts.push_back({false, 1656 + base, pal_a, pal_b, 0});
    pts.push_back({false, 1805 + base, pal_a, pal_b, 149});
    pts.push_back({false, 1806 + base, pal_b, pal_a, 0});
    pts.push_back({false, 1955 + base, pal_b, pal_a, 149});
    pts.push_back({false, 1956 + base, pal_b, pal_a, 149});
    pts.push_back({false, 1957 + base, pal_b, pal_a, 149});
  }
  return pts;
}

constexpr int main_frames = 1957 + 2 * 1806 + 1;

struct recording {
  std::vector<dac_t> title, main;
  std::vector<bool> main_australian;  // only when the steps are driven directly
};

void check_points(const recording& r, const palettes& pal) {
  for (const point& p : schedule_points()) {
    const auto& frames = p.title ? r.title : r.main;
    ASSERT_LT(p.frame, static_cast<int>(frames.size()));
    EXPECT_EQ(frames[p.frame], fade(pal[p.from], pal[p.to], p.step))
        << (p.title ? "title" : "main-show") << " frame " << p.frame;
    if (!p.title && !r.main_australian.empty()) {
      EXPECT_EQ(r.main_australian[p.frame], australian_at(p.frame)) << "flag of main-show frame " << p.frame;
    }
  }
}

struct driven {
  palettes pal = made_up_palettes();
  draw::image logo_image{0, 0, nullptr, nullptr};
  show::timeline t;

  driven() {
    logo_image.palette = pal.p[logo].data();
    t.palette_a = pal.p[pal_a].data();
    t.palette_b = pal.p[pal_b].data();
    t.black = pal.p[black].data();
    t.logo = &logo_image;
  }
};

// The steps in the program frame's order and with its counter increments.
TEST(Timeline, SchedulesDrivenStepByStep) {
  driven d;
  recording r;
  show::open_timeline(d.t);
  EXPECT_EQ(current_dac(), fade(d.pal[logo], d.pal[black], 0)) << "the logo palette before the first title frame";
  EXPECT_TRUE(swedish(d.t));
  for (std::int32_t tf = 0; tf <= 400; ++tf) {
    show::title_palette_step(d.t, tf);
    r.title.push_back(current_dac());
  }
  show::open_main_show(d.t);
  EXPECT_EQ(current_dac(), fade(d.pal[pal_a], d.pal[black], 0)) << "palette A between the phases";
  std::int32_t show_frame = 0, flash_frame = 0;
  for (int m = 0; m < main_frames; ++m) {
    show::main_palette_step(d.t, show_frame, flash_frame);
    r.main.push_back(current_dac());
    r.main_australian.push_back(australian(d.t));
    ASSERT_TRUE(australian(d.t) || swedish(d.t));
    flash_frame = show::next_frame_count(flash_frame);
    show_frame = show::next_frame_count(show_frame);
  }
  check_points(r, d.pal);
}

TEST(Timeline, SchedulesOfTheWholeShowOnTheHeadlessHost) {
  ASSERT_TRUE(std::filesystem::exists("zozoro.mod"))
      << "zozoro.mod is not in the working directory: run the test from <build>/bin";
  recording r;
  headless::reset();
  headless::set_frame_sink([&](const std::uint8_t*, const std::uint8_t* dac) {
    dac_t d;
    std::copy(dac, dac + 768, d.begin());
    (r.title.size() < 401 ? r.title : r.main).push_back(d);
  });
  headless::press_key_after_presents(401 + main_frames);
  testing::internal::CaptureStdout();
  ASSERT_EQ(show::run_show(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::regex_replace(out, std::regex("0x[0-9a-f]+"), "ADDRESS"), show_console_lines());
  ASSERT_EQ(r.main.size(), static_cast<std::size_t>(main_frames));
  check_points(r, stored_palettes());
}

TEST(Timeline, FlashCounterStaysInItsCycleOverALongRun) {
  // Twenty cycles: flash_frame is at most 1956 at every frame's start, at
  // least 151 once the first pass is over, and the pair switches exactly at
  // 1806 + 1806 k.
  driven d;
  show::open_timeline(d.t);
  std::int32_t show_frame = 0, flash_frame = 0;
  bool was_australian = false;
  for (int m = 0; m < 1957 + 20 * 1806; ++m) {
    ASSERT_LE(flash_frame, 1956) << "main-show frame " << m;
    if (m > 1956) {
      ASSERT_GE(flash_frame, 151) << "main-show frame " << m;
    }
    show::main_palette_step(d.t, show_frame, flash_frame);
    ASSERT_EQ(australian(d.t), australian_at(m)) << "main-show frame " << m;
    ASSERT_NE(australian(d.t) == was_australian, m >= 1806 && (m - 1806) % 1806 == 0) << "main-show frame " << m;
    was_australian = australian(d.t);
    flash_frame = show::next_frame_count(flash_frame);
    show_frame = show::next_frame_count(show_frame);
  }
}

TEST(Timeline, FrameCountAcrossTheThirtyTwoBitRange) {
  struct step_case {
    std::int32_t from, to;
  };
  const step_case cases[] = {
      {0, 1}, {149, 150}, {1956, 1957}, {INT32_MAX, INT32_MIN}, {-2, -1}, {-1, 150},
  };
  for (const step_case c : cases) EXPECT_EQ(show::next_frame_count(c.from), c.to) << "after " << c.from;
}

TEST(Timeline, FadeInNeverPlaysAgainPastTheCounterRange) {
  // show_frame through 2^31 - 1 and 2^32 - 1 (read unsigned), with the flash
  // cycle at rest: nothing is written. Then a flash beginning right at the end
  // of the range still whitens from palette A exactly.
  driven d;
  show::open_timeline(d.t);
  dac_t sentinel;
  for (int k = 0; k < 768; ++k) sentinel[k] = static_cast<std::uint8_t>((k * 13 + 5) % 64);
  for (std::int32_t start : {INT32_MAX - 3, -4}) {
    for (int i = 0; i < 256; ++i) display::set_dac_color(static_cast<std::uint8_t>(i), sentinel[3 * i], sentinel[3 * i + 1], sentinel[3 * i + 2]);
    std::int32_t show_frame = start, flash_frame = 500;
    std::uint32_t previous = static_cast<std::uint32_t>(start) - 1u;
    for (int n = 0; n < 8; ++n) {
      const std::uint32_t as_unsigned = static_cast<std::uint32_t>(show_frame);
      EXPECT_TRUE(as_unsigned == previous + 1u || (previous == UINT32_MAX && as_unsigned == 150u))
          << previous << " then " << as_unsigned;
      previous = as_unsigned;
      show::main_palette_step(d.t, show_frame, flash_frame);
      ASSERT_EQ(current_dac(), sentinel) << "show_frame " << as_unsigned;
      flash_frame = show::next_frame_count(flash_frame);
      show_frame = show::next_frame_count(show_frame);
    }
  }
  std::int32_t show_frame = -1, flash_frame = 1656;
  show::main_palette_step(d.t, show_frame, flash_frame);
  EXPECT_EQ(current_dac(), fade(d.pal[pal_a], d.pal[pal_b], 0));
}

TEST(Timeline, PrepareBuildsThePalettesAndTheLogoWithItsFourLines) {
  show::timeline t;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(show::prepare_timeline(t));
  const std::string out = testing::internal::GetCapturedStdout();
  auto at = [](const void* p) { return std::string(portable::format_pointer(p).chars); };
  EXPECT_EQ(out, "h_to_palette: palette = " + at(t.palette_a) + "\nh_to_palette: palette = " + at(t.palette_b) +
                     "\nh_to_image: image->data = " + at(t.logo->data) + "\nh_to_palette: palette = " +
                     at(t.logo->palette) + "\n");
  const palettes stored = stored_palettes();
  EXPECT_TRUE(std::equal(stored[pal_a].begin(), stored[pal_a].end(), t.palette_a));
  EXPECT_TRUE(std::equal(stored[pal_b].begin(), stored[pal_b].end(), t.palette_b));
  EXPECT_TRUE(std::equal(stored[logo].begin(), stored[logo].end(), t.logo->palette));
  EXPECT_TRUE(std::all_of(t.black, t.black + 768, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(t.logo->width, 113u);
  EXPECT_EQ(t.logo->height, 100u);
  EXPECT_TRUE(std::equal(t.logo->data, t.logo->data + 113 * 100, assets::logo_pixels()));
  for (std::uint8_t* block : {t.palette_a, t.palette_b, t.logo->palette, t.logo->data, t.black}) std::free(block);
  std::free(t.logo);
}

TEST(Timeline, LogoIsDrawnCentredAtRowSeventy) {
  // An asymmetric 113 x 100 picture: columns 104..216, rows 70..169.
  std::vector<std::uint8_t> pixels(113 * 100);
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<std::uint8_t>(k % 251);
  draw::image img{113, 100, nullptr, pixels.data()};
  show::timeline t;
  t.logo = &img;
  std::vector<std::uint8_t> buffer(64000, 0xEE);
  show::draw_logo(buffer.data(), t);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 104 && x < 217 && y >= 70 && y < 170;
      const std::uint8_t want = inside ? pixels[(y - 70) * 113 + (x - 104)] : 0xEE;
      ASSERT_EQ(buffer[y * 320 + x], want) << "pixel " << x << ", " << y;
    }
}

}  // namespace
