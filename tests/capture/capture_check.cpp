// capture_check: the capture tests' picture helper, independent of the tool's
// own code.
//
//   capture_check rgb RAW
//       the raw frame (64000 indices + DAC) as 320 x 200 RGB on stdout, each
//       6-bit component c widened as (c << 2) | (c >> 4)
//   capture_check window SHOT.rgb WIDTH HEIGHT RAW [DIFF_DIR]
//       compares a screenshot of the window (RGB, WIDTH x HEIGHT) with a raw
//       frame. The picture sits in the largest 4:3 rectangle, centred; each
//       source pixel is read back at the window pixel that holds its centre,
//       which the window's scaler fills with that pixel's colour unchanged at
//       any enlargement of 2 or more (only the output pixels that straddle a
//       boundary are blends). Prints the count of differing pixels and exits 1
//       if there are any, writing expected.ppm, actual.ppm and diff.ppm (wrong
//       pixels in magenta) into DIFF_DIR when given.
//   capture_check frame-starts CLIP
//       the frames of an animated picture, APNG or animated WebP, as stored:
//       "size WIDTH HEIGHT", then a line "N START" for each frame, START its
//       time in seconds from the first frame's (the sum of the delays before
//       it: APNG's fractions, WebP's milliseconds)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr std::size_t raw_bytes = 64768;

std::vector<std::uint8_t> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> decode_raw(const char* path) {
  const auto raw = read_all(path);
  if (raw.size() != raw_bytes) {
    std::fprintf(stderr, "capture_check: %s has %zu bytes, not %zu\n", path, raw.size(), raw_bytes);
    std::exit(2);
  }
  std::vector<std::uint8_t> rgb(width * height * 3);
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int v = raw[64000 + raw[i] * 3 + c];
      rgb[i * 3 + c] = static_cast<std::uint8_t>((v << 2) | (v >> 4));
    }
  }
  return rgb;
}

void write_ppm(const std::string& path, const std::vector<std::uint8_t>& rgb) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::fwrite(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
}

int compare_window(const char* shot_path, int w, int h, const char* raw_path, const char* diff_dir) {
  const auto expected = decode_raw(raw_path);
  const auto shot = read_all(shot_path);
  if (shot.size() != static_cast<std::size_t>(w) * h * 3) {
    std::fprintf(stderr, "capture_check: %s is not %d x %d RGB\n", shot_path, w, h);
    return 2;
  }
  // The largest 4:3 rectangle, centred, its sides rounded to the nearest
  // pixel as the window does.
  int pw = w, ph = (w * 3 + 2) / 4;
  if (ph > h) {
    ph = h;
    pw = std::min((h * 4 + 1) / 3, w);
  }
  const int px = (w - pw) / 2, py = (h - ph) / 2;
  std::vector<std::uint8_t> actual(expected.size()), diff(expected.size());
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    const int sy = py + static_cast<int>((2 * y + 1) * static_cast<std::int64_t>(ph) / (2 * height));
    for (int x = 0; x < width; ++x) {
      const int sx = px + static_cast<int>((2 * x + 1) * static_cast<std::int64_t>(pw) / (2 * width));
      const std::size_t s = (static_cast<std::size_t>(sy) * w + sx) * 3, d = (static_cast<std::size_t>(y) * width + x) * 3;
      bool same = true;
      for (int c = 0; c < 3; ++c) {
        actual[d + c] = shot[s + c];
        same = same && shot[s + c] == expected[d + c];
      }
      // Right pixels dimmed, wrong ones magenta.
      diff[d] = static_cast<std::uint8_t>(same ? expected[d] / 4 : 255);
      diff[d + 1] = static_cast<std::uint8_t>(same ? expected[d + 1] / 4 : 0);
      diff[d + 2] = static_cast<std::uint8_t>(same ? expected[d + 2] / 4 : 255);
      wrong += same ? 0 : 1;
    }
  }
  std::printf("%d\n", wrong);
  if (wrong > 0 && diff_dir != nullptr) {
    write_ppm(std::string(diff_dir) + "/expected.ppm", expected);
    write_ppm(std::string(diff_dir) + "/actual.ppm", actual);
    write_ppm(std::string(diff_dir) + "/diff.ppm", diff);
  }
  return wrong > 0 ? 1 : 0;
}

std::uint32_t big_endian(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

std::uint32_t little_endian(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Whether the file starts with the bytes of text at offset at.
bool holds(const std::vector<std::uint8_t>& file, std::size_t at, const std::string& text) {
  if (file.size() < at + text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (file[at + i] != static_cast<unsigned char>(text[i])) return false;
  return true;
}

int frame_starts(const char* path) {
  const auto file = read_all(path);
  std::vector<long double> delays;
  std::uint32_t w = 0, h = 0;
  if (holds(file, 0, "\x89PNG\r\n\x1a\n")) {
    // Chunks: length, type, data, CRC. fcTL: sequence, width, height, x, y,
    // delay numerator and denominator (16 bits each; 0 means 100).
    for (std::size_t at = 8; at + 12 <= file.size();) {
      const std::uint32_t length = big_endian(&file[at], 4);
      const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
      const std::uint8_t* data = &file[at + 8];
      if (at + 12 + length > file.size()) break;
      if (type == "IHDR") {
        w = big_endian(data, 4);
        h = big_endian(data + 4, 4);
      }
      if (type == "fcTL" && length >= 26) {
        const std::uint32_t num = big_endian(data + 20, 2), den = big_endian(data + 22, 2);
        delays.push_back(static_cast<long double>(num) / (den == 0 ? 100 : den));
      }
      at += 12 + length;
    }
  } else if (holds(file, 0, "RIFF") && holds(file, 8, "WEBP")) {
    // Chunks: type, little-endian length, data padded to even. VP8X holds the
    // canvas (sides less one, 24 bits); ANMF x, y, width, height (24 bits
    // each) and the duration in milliseconds (24 bits).
    for (std::size_t at = 12; at + 8 <= file.size();) {
      const std::string type(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
      const std::uint32_t length = little_endian(&file[at + 4], 4);
      const std::uint8_t* data = &file[at + 8];
      if (at + 8 + length > file.size()) break;
      if (type == "VP8X" && length >= 10) {
        w = little_endian(data + 4, 3) + 1;
        h = little_endian(data + 7, 3) + 1;
      }
      if (type == "ANMF" && length >= 16) delays.push_back(little_endian(data + 12, 3) / 1000.0L);
      at += 8 + length + (length & 1);
    }
  } else {
    std::fprintf(stderr, "capture_check: %s is neither APNG nor WebP\n", path);
    return 2;
  }
  std::printf("size %u %u\n", w, h);
  long double start = 0;
  for (std::size_t n = 0; n < delays.size(); ++n) {
    std::printf("%zu %.9Lf\n", n, start);
    start += delays[n];
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "rgb" && argc == 3) {
    const auto rgb = decode_raw(argv[2]);
    std::fwrite(rgb.data(), 1, rgb.size(), stdout);
    return 0;
  }
  if (mode == "window" && (argc == 6 || argc == 7))
    return compare_window(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argc == 7 ? argv[6] : nullptr);
  if (mode == "frame-starts" && argc == 3) return frame_starts(argv[2]);
  std::fprintf(stderr, "usage: capture_check rgb RAW | window SHOT.rgb WIDTH HEIGHT RAW [DIFF_DIR] | frame-starts CLIP\n");
  return 2;
}
