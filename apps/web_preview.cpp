// trilldax-web-preview OUT.png: the page's preview picture (its Open Graph
// image, what a shared link shows), written at build time: the title screen
// as the show presents it in the middle of the title's hold, frame 200, on
// the headless host, enlarged to 1600 x 1200 (each pixel 5 x 6, the 4:3
// shape of the picture on the page), through the DAC in force. Run in the
// folder that holds zozoro.mod: the show needs its music to start.
#include <cstdio>
#include <vector>

#include "display/vga.h"
#include "host/headless/headless.h"
#include "show/program.h"
#include "support/png_file.h"

namespace {

constexpr int preview_frame = 200;
constexpr int scale_x = 5;
constexpr int scale_y = 6;
constexpr int out_w = 320 * scale_x;
constexpr int out_h = 200 * scale_y;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trilldax-web-preview OUT.png\n");
    return 2;
  }
  // The show's console lines are not this tool's to print.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  std::vector<std::uint8_t> rgb;
  headless::reset();
  headless::press_key_after_presents(show::title_frames);
  headless::set_frame_sink([&rgb](const std::uint8_t* frame, const std::uint8_t* dac) {
    if (headless::presents() != preview_frame + 1) return;
    rgb.resize(static_cast<std::size_t>(out_w) * out_h * 3);
    for (int y = 0; y < out_h; ++y) {
      for (int x = 0; x < out_w; ++x) {
        const std::uint8_t index = frame[(y / scale_y) * 320 + x / scale_x];
        for (int c = 0; c < 3; ++c) {
          rgb[(static_cast<std::size_t>(y) * out_w + x) * 3 + c] = display::widen_dac(dac[3 * index + c]);
        }
      }
    }
  });
  if (show::run_show() != 0 || rgb.empty()) {
    std::fprintf(stderr, "trilldax-web-preview: the show did not present its title\n");
    return 1;
  }
  const std::string error = png_file::write_rgb(argv[1], rgb.data(), out_w, out_h);
  if (!error.empty()) {
    std::fprintf(stderr, "trilldax-web-preview: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
