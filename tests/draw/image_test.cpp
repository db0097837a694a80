// Images: building from memory, the opaque blit, and the loader's file
// formats, console lines and failures, with small fixture files written to a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "draw/image.h"
#include "portable/paths.h"
#include "portable/pointer_text.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

// Builds a std::string before the temporary from format_pointer goes away, so the text can be kept
// and joined to other text.
std::string address(const void* p) { return portable::format_pointer(p).chars; }

// Frees pixels and palette before the record, because the record holds the pointers to them. Null
// is accepted, as the loader returns it on failure. Both inner pointers must be heap blocks or
// null.
void release(draw::image* img) {
  if (img == nullptr) return;
  std::free(img->data);
  std::free(img->palette);
  std::free(img);
}

// An asymmetric, odd-sized picture: no flip, transpose or row slip can hide.
const bytes picture_5x3 = {1, 2, 3, 4, 5,  //
                           0, 0, 9, 0, 0,  //
                           6, 0, 0, 0, 7};

// The pixels are copied but the palette is kept by pointer, so afterwards the image owns its data
// while the palette stays with whoever passed it in.
TEST(HToImage, CopiesThePixelsStoresThePaletteAndPrintsTheDataAddress) {
  bytes pixels = picture_5x3;
  std::uint8_t palette[768] = {};
  testing::internal::CaptureStdout();
  draw::image* img = draw::h_to_image(5, 3, pixels.data(), palette);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 5u);
  EXPECT_EQ(img->height, 3u);
  EXPECT_EQ(img->palette, palette);
  ASSERT_NE(img->data, pixels.data()) << "a copy, not the caller's pixels";
  // Changing the source after the call shows that the image no longer depends on it.
  pixels[0] = 99;
  EXPECT_EQ(bytes(img->data, img->data + 15), picture_5x3);
  EXPECT_EQ(out, "h_to_image: image->data = " + address(img->data) + "\n");
  // The palette is a local array, and release() would otherwise pass it to std::free.
  img->palette = nullptr;  // the caller's
  release(img);
}

TEST(BlitImage, ReplacesExactlyItsRectangleIndexZeroIncluded) {
  // The image lives on the stack and borrows its pixels, so it must not go to release(). The cast
  // is there because data points to non-const bytes.
  draw::image img{5, 3, nullptr, const_cast<std::uint8_t*>(picture_5x3.data())};
  struct at_case {
    std::int16_t x, y;
  };
  // The last position covers columns 315..319 and rows 197..199, so the picture ends on the
  // buffer's final byte.
  for (const at_case c : {at_case{0, 0}, at_case{7, 4}, at_case{315, 197}}) {
    // 0xEE does not occur in the picture, so a zero pixel treated as transparent would show up as
    // 0xEE.
    bytes buffer(64000, 0xEE);
    draw::blit_image(buffer.data(), c.x, c.y, &img);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        // Maps the screen pixel back into the picture. With the picture at (7, 4), pixel (9, 5)
        // gives i = 2, j = 1 and index 7, which holds 9.
        const int i = x - c.x, j = y - c.y;
        const bool inside = i >= 0 && i < 5 && j >= 0 && j < 3;
        const std::uint8_t want = inside ? picture_5x3[j * 5 + i] : 0xEE;
        ASSERT_EQ(buffer[y * 320 + x], want) << "at (" << c.x << ", " << c.y << "), pixel " << x << ", " << y;
      }
  }
}

// Gives each test its own folder for input files, removed afterwards, and builds the console text
// that the loader is expected to print.
class LoadImageFile : public testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    dir_ = portable::make_private_folder("trilldax-image", ec);
    // A fatal failure in SetUp keeps the test body from running without a folder.
    ASSERT_FALSE(ec) << ec.message();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const char* name, const bytes& content) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it. Binary mode keeps line-end bytes as they are, and reusing a name
    // replaces the earlier content.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return path.string();
  }

  // Loads and captures what the loader printed.
  draw::image* load(const std::string& image_path, const std::string& palette_path) {
    // The capture surrounds the loader call alone, and out_ is replaced on each load, so it holds
    // the text of the latest one.
    testing::internal::CaptureStdout();
    draw::image* img = draw::load_image_file(image_path.c_str(), palette_path.c_str());
    out_ = testing::internal::GetCapturedStdout();
    return img;
  }

  // The same address is expected twice because width is the first member of the record.
  static std::string size_lines(const void* record, std::uint32_t width, std::uint32_t height) {
    return "address to ptr: " + address(record) + "\naddress to ptr->width: " + address(record) + "\nwidth: " + std::to_string(width) + "\nheight: " + std::to_string(height) + "\n";
  }

  // Entry i of the file palette: red, green, blue all different and 0..63.
  static bytes full_palette(std::size_t size = 768) {
    bytes p(size);
    // Each byte depends on its index alone, so a shorter palette is an exact prefix of the full
    // one. Entry 0 is 0, 37, 10.
    for (std::size_t k = 0; k < size; ++k) p[k] = static_cast<std::uint8_t>((k * 37 + k / 3) % 64);
    return p;
  }

  // Prints the bytes in file order and unscaled, so entry 0 of full_palette() reads 00 25 0A. The
  // file must hold at least 3 * entries bytes.
  static std::string pal_lines(const bytes& file, int entries) {
    std::string lines;
    for (int i = 0; i < entries; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "PAL %3d: %02X %02X %02X\n", i, file[3 * i], file[3 * i + 1], file[3 * i + 2]);
      lines += line;
    }
    return lines;
  }

  fs::path dir_;
  std::string out_;
};

TEST_F(LoadImageFile, ExactFilesLoadCompletelyWithTheirLines) {
  // Line-end and end-of-file bytes among the pixels come through unchanged,
  // and so do bytes after the pixels that the loader must not read.
  const bytes pixels = {0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x0A, 0x0D};
  // Width and height take two bytes each, low byte first. A 3 x 2 picture uses six of the seven
  // pixel bytes, and the seventh is the surplus.
  bytes image_file = {3, 0, 2, 0};
  image_file.insert(image_file.end(), pixels.begin(), pixels.end());
  const bytes palette_file = full_palette();
  draw::image* img = load(write("exact.img", image_file), write("exact.pal", palette_file));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 3u);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(bytes(img->data, img->data + 6), bytes(pixels.begin(), pixels.begin() + 6));
  ASSERT_NE(img->palette, nullptr);
  // The file interleaves the components and the loaded palette is planar: the green of entry 1
  // moves from file byte 4 to palette[257].
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(img->palette[256 * c + i], palette_file[3 * i + c]) << "entry " << i << " component " << c;
  EXPECT_EQ(out_, size_lines(img, 3, 2) + pal_lines(palette_file, 256));
  release(img);
}

TEST_F(LoadImageFile, ShortImageFilesCountMissingSizeBytesAndPixelsAsZero) {
  struct short_case {
    const char* what;
    bytes file;
    std::uint32_t width, height;
    bytes data;
  };
  // Missing size bytes read as zero, so the lone byte 5 gives width 5 and height 0. The sizes 02
  // 01 give 2 + 256 = 258.
  const short_case cases[] = {
      {"empty file", {}, 0, 0, {}},
      {"one size byte", {5}, 5, 0, {}},
      {"height's high byte missing", {3, 0, 2}, 3, 2, {0, 0, 0, 0, 0, 0}},
      {"half the pixels", {3, 0, 2, 0, 9, 8, 7}, 3, 2, {9, 8, 7, 0, 0, 0}},
      {"little-endian sizes, no pixels", {0x02, 0x01, 0x01, 0x00}, 258, 1, bytes(258, 0)},
  };
  const std::string palette_path = write("full.pal", full_palette());
  for (const short_case& c : cases) {
    draw::image* img = load(write("short.img", c.file), palette_path);
    ASSERT_NE(img, nullptr) << c.what;
    EXPECT_EQ(img->width, c.width) << c.what;
    EXPECT_EQ(img->height, c.height) << c.what;
    EXPECT_EQ(bytes(img->data, img->data + c.data.size()), c.data) << c.what;
    // rfind with position 0 tests for a prefix, since the palette lines follow the size lines.
    EXPECT_EQ(out_.rfind(size_lines(img, c.width, c.height), 0), 0u) << c.what << ": " << out_;
    release(img);
  }
}

TEST_F(LoadImageFile, ShortPaletteFileGivesOneErrorLineAndNull) {
  struct short_case {
    std::size_t size;
    int complete_entries;
    const char* error_line;
  };
  // The error names the first component that could not be read. 100 bytes hold 33 entries in 99
  // bytes plus the red of entry 33, so green is missing there.
  const short_case cases[] = {
      {0, 0, "Read error at   0 for red\n"},
      {1, 0, "Read error at   0 for green\n"},
      {2, 0, "Read error at   0 for blue\n"},
      {100, 33, "Read error at  33 for green\n"},
      {767, 255, "Read error at 255 for blue\n"},
  };
  const std::string image_path = write("tiny.img", {1, 0, 1, 0, 42});
  for (const short_case& c : cases) {
    const bytes palette_file = full_palette(c.size);
    // The record is gone by the time the lines can be compared; its address
    // is the first thing printed.
    draw::image* img = load(image_path, write("short.pal", palette_file));
    EXPECT_EQ(img, nullptr) << "size " << c.size;
    const std::size_t pal_start = out_.find("PAL ");
    const std::size_t error_start = out_.find("Read error");
    ASSERT_NE(error_start, std::string::npos) << out_;
    // Without a complete entry no PAL line is expected, and pal_start would be npos, on which
    // substr throws.
    const std::size_t lines_start = c.complete_entries == 0 ? error_start : pal_start;
    EXPECT_EQ(out_.substr(lines_start), pal_lines(full_palette(), c.complete_entries) + c.error_line)
        << "size " << c.size;
  }
}

TEST_F(LoadImageFile, MissingFilesGiveNullAndNoErrorLine) {
  const std::string image_path = write("tiny.img", {1, 0, 1, 0, 42});
  const std::string palette_path = write("full.pal", full_palette());
  const std::string missing = (dir_ / "missing").string();

  EXPECT_EQ(load(missing, palette_path), nullptr);
  // A missing image file ends the load before anything is printed.
  EXPECT_EQ(out_, "");

  EXPECT_EQ(load(image_path, missing), nullptr);
  // The sizes are printed before the palette file is needed, so they appear even though the load
  // fails.
  EXPECT_NE(out_.find("width: 1\nheight: 1\n"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("PAL"), std::string::npos) << out_;
  // This tells a palette file that cannot be opened from one that is too short, which does print
  // an error line.
  EXPECT_EQ(out_.find("error"), std::string::npos) << out_;
}

TEST_F(LoadImageFile, LargestSizesCountTheirPixelsWithoutOverflow) {
  // 65535 x 65535 pixels do not fit a signed 32-bit int. No pixel is in the
  // file, so the block is all zeros; only the pages touched here are used.
  draw::image* img = load(write("huge.img", {0xFF, 0xFF, 0xFF, 0xFF, 7}), write("full.pal", full_palette()));
  if (img == nullptr) GTEST_SKIP() << "the system refused a block of 4 GiB";
  EXPECT_EQ(img->width, 65535u);
  EXPECT_EQ(img->height, 65535u);
  // The size_t operand makes the multiplication wide: 4,294,836,225 is beyond the signed 32-bit
  // limit of 2,147,483,647.
  const std::size_t count = std::size_t{65535} * 65535;
  EXPECT_EQ(img->data[0], 7);
  EXPECT_EQ(img->data[1], 0);
  // Reading the final pixel checks that the block covers the full count and not a wrapped, smaller
  // one.
  EXPECT_EQ(img->data[count - 1], 0);
  EXPECT_EQ(out_.find("width: 65535\nheight: 65535\n") != std::string::npos, true);
  release(img);
}

}  // namespace
