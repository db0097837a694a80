// The platform layer on the system it was built for (under Wine for the
// Windows build): addresses printed as glibc prints them, binary files,
// positioned writes, files replaced whole, private folders and the
// executable's own path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "portable/files.h"
#include "portable/paths.h"
#include "portable/pointer_text.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(std::uintptr_t address) {
  return portable::format_pointer(reinterpret_cast<const void*>(address)).chars;
}

TEST(FormatPointer, IsGlibcsForm) {
  struct row {
    std::uintptr_t address;
    const char* text;
  };
  for (const row& r : {row{0, "(nil)"}, row{1, "0x1"}, row{0x10, "0x10"}, row{0xabcdef, "0xabcdef"},
                       row{0x7ffd0000a0b0, "0x7ffd0000a0b0"}, row{UINTPTR_MAX, "0xffffffffffffffff"}})
    EXPECT_EQ(text_of(r.address), r.text);
}

#ifdef __GLIBC__
TEST(FormatPointer, MatchesThisPrintf) {
  std::vector<std::uintptr_t> addresses = {0, 1, 0x10, 0xf0f0, UINTPTR_MAX};
  void* block = std::malloc(64);
  addresses.push_back(reinterpret_cast<std::uintptr_t>(block));
  addresses.push_back(reinterpret_cast<std::uintptr_t>(&addresses));
  for (const std::uintptr_t a : addresses) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%p", reinterpret_cast<void*>(a));
    EXPECT_EQ(text_of(a), printed);
  }
  std::free(block);
}
#endif

class Files : public testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    dir_ = portable::make_private_folder("trilldax-portable", ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const char* name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static int write(int fd, const std::string& bytes) {
#ifdef _WIN32
    return ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
    return static_cast<int>(::write(fd, bytes.data(), bytes.size()));
#endif
  }
  static int close(int fd) {
#ifdef _WIN32
    return ::_close(fd);
#else
    return ::close(fd);
#endif
  }

  fs::path dir_;
};

// Line ends and the old end-of-file byte go through as they are, and a
// positioned write leaves the position of the writes after it alone.
TEST_F(Files, ABinaryFileTakesAPositionedWrite) {
  const std::string path = at("out.bin");
  std::ofstream(path) << "a longer file before";
  std::error_code ec;
  const int fd = portable::create_file(path, ec);
  ASSERT_GE(fd, 0) << ec.message();
  const std::string body = "head\n\r\n\x1a" + std::string(1, '\0') + "tail\n";
  ASSERT_EQ(write(fd, body), static_cast<int>(body.size()));
  ASSERT_FALSE(portable::write_at(fd, "HE", 2, 0));
  ASSERT_FALSE(portable::write_at(fd, "\n\n", 2, body.size() + 3));  // past the end: a gap of zeros
  ASSERT_EQ(write(fd, "!"), 1);
  ASSERT_EQ(close(fd), 0);
  EXPECT_EQ(read(path), "HEad\n\r\n\x1a" + std::string(1, '\0') + "tail\n!" + std::string(2, '\0') + "\n\n");
}

TEST_F(Files, CreateFileNamesWhatFailed) {
  std::error_code ec;
  EXPECT_EQ(portable::create_file(at("no-such-folder/out.bin"), ec), -1);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << ec.message();
}

TEST_F(Files, AWholeFileReplacesTheOneThereAndLeavesNoPart) {
  const std::string path = at("tables.cpp");
  std::ofstream(path) << "the build before";
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w', '\n', '\r', '\n', 0};
  ASSERT_FALSE(portable::write_whole_file(path, bytes));
  EXPECT_EQ(read(path), std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(fs::exists(path + ".part"));
  // And again over the file it made: a rebuild.
  ASSERT_FALSE(portable::write_whole_file(path, {bytes.data(), 3}));
  EXPECT_EQ(read(path), "new");
}

TEST_F(Files, AWholeFileThatCannotBeWrittenLeavesTheOldOne) {
  // The target is a folder that holds a file: it cannot be replaced.
  const fs::path folder = dir_ / "zozoro.mod";
  fs::create_directory(folder);
  std::ofstream(folder / "inside") << "x";
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_TRUE(portable::write_whole_file(folder.string(), bytes));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder.string() + ".part"));
  // Nor can a file in a folder that is not there be written.
  EXPECT_TRUE(portable::write_whole_file(at("no-such-folder/zozoro.mod"), bytes));
}

TEST_F(Files, CanReadAFileThatIsThereOnly) {
  std::ofstream(at("here")) << "x";
  EXPECT_TRUE(portable::can_read(at("here")));
  EXPECT_FALSE(portable::can_read(at("not-here")));
}

TEST(PrivateFolder, IsNewEmptyAndOnlyTheUsers) {
  std::error_code ec;
  const fs::path a = portable::make_private_folder("trilldax-portable", ec);
  ASSERT_FALSE(ec) << ec.message();
  const fs::path b = portable::make_private_folder("trilldax-portable", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_NE(a, b);
  for (const fs::path& f : {a, b}) {
    EXPECT_TRUE(fs::is_directory(f));
    EXPECT_TRUE(fs::is_empty(f));
    EXPECT_EQ(f.parent_path() / "", fs::temp_directory_path() / "");
    EXPECT_EQ(f.filename().string().rfind("trilldax-portable-", 0), 0u) << f;
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  }
  fs::remove(a);
  fs::remove(b);
}

TEST(ExecutablePath, IsThisTest) {
  const fs::path exe = portable::executable_path();
  EXPECT_EQ(exe.stem(), "test_portable");
  EXPECT_TRUE(fs::is_regular_file(exe)) << exe;
}

}  // namespace
