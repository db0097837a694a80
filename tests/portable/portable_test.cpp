// The platform layer on the system it was built for (under Wine for the
// Windows build): addresses printed as glibc prints them, binary files,
// positioned writes, files replaced whole, private folders, the executable's
// own path, the clock and its sleep, stderr silenced, close requests, pipes
// and child processes (this test itself, started again as the child).
#include <gtest/gtest.h>

#include <algorithm>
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
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "portable/clock.h"
#include "portable/close_requests.h"
#include "portable/command_line.h"
#include "portable/console.h"
#include "portable/files.h"
#include "portable/paths.h"
#include "portable/pointer_text.h"
#include "portable/process.h"

#ifndef _WIN32
#include <csignal>
#endif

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

// Names outside ASCII reach the system as the text says them (UTF-8 on
// Windows, whose narrow calls would read them in the ANSI code page) and
// come back the same: a file made, written, renamed, read and listed.
TEST_F(Files, ANameOutsideAsciiIsTheOneTheSystemHolds) {
  const std::string folder = portable::text_of(dir_) + "/Åsa Öberg 日本";
  ASSERT_TRUE(fs::create_directory(portable::path_of(folder)));
  std::error_code ec;
  const int fd = portable::create_new_file(folder + "/日本.part", ec);
  ASSERT_GE(fd, 0) << ec.message();
  ASSERT_EQ(write(fd, "music"), 5);
  ASSERT_EQ(close(fd), 0);
  ASSERT_FALSE(portable::replace_file(folder + "/日本.part", folder + "/Åsa.wav"));
  std::FILE* stream = portable::open_stream(folder + "/Åsa.png", "w");
  ASSERT_NE(stream, nullptr);
  std::fputs("picture\n", stream);
  ASSERT_EQ(std::fclose(stream), 0);
  std::vector<std::uint8_t> bytes;
  ASSERT_FALSE(portable::read_file(folder + "/Åsa.wav", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "music");
  ASSERT_FALSE(portable::read_file(folder + "/Åsa.png", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "picture\n");  // binary: no "\r\n"
  EXPECT_TRUE(portable::can_read(portable::path_of(folder + "/Åsa.wav")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(portable::path_of(folder)))
    names.push_back(portable::text_of(entry.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Åsa.png", "Åsa.wav"}));
  EXPECT_EQ(portable::path_of(portable::text_of(dir_)), dir_);
}

TEST_F(Files, ReadFileTakesAllOfItOrSaysWhy) {
  std::vector<std::uint8_t> bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  ASSERT_FALSE(portable::write_whole_file(at("zozoro.mod"), bytes));
  std::vector<std::uint8_t> got = {1, 2, 3};
  ASSERT_FALSE(portable::read_file(at("zozoro.mod"), got));
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(portable::read_file(at("not-here"), got), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(got.empty());
}

// The names Windows will not make a file or folder of, said before anything
// is written; on POSIX every name is one.
TEST(RefusedName, SaysWhatWindowsRefuses) {
  struct row {
    const char* path;
    const char* windows;  // why Windows refuses it, "" for a name it takes
  };
  const row rows[] = {
      {"sound.wav", ""},
      {"C:\\frames\\new\\", ""},
      {"../up/日本.wav", ""},
      {"com10.wav", ""},
      {"console.wav", ""},
      {"late?.wav", "Windows takes no ? in a name"},
      {"late:night.wav", "Windows takes no : in a name"},
      {"tab\there.wav", "Windows takes no control character in a name"},
      {"wh*t/sound.wav", "Windows takes no * in a name (wh*t)"},
      {"sound.", "Windows takes no name that ends in a dot or a space"},
      {"sound.wav ", "Windows takes no name that ends in a dot or a space"},
      {"aux.wav", "on Windows aux.wav is the device AUX, not a file"},
      {"CON", "on Windows CON is the device CON, not a file"},
      {"frames/nul .tar.gz", "on Windows nul .tar.gz is the device NUL, not a file"},
      {"Lpt3", "on Windows Lpt3 is the device LPT3, not a file"},
      {"com¹.wav", "on Windows com¹.wav is the device COM¹, not a file"},
  };
  for (const row& r : rows) {
#ifdef _WIN32
    EXPECT_EQ(portable::refused_name(r.path), r.windows) << r.path;
#else
    EXPECT_EQ(portable::refused_name(r.path), "") << r.path;
#endif
  }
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

// The show's pacing rests on this: a sleep that ends before its deadline
// would present early (winpthreads' clock_nanosleep fails at once).
TEST(Clock, ASleepNeverEndsBeforeItsDeadline) {
  for (const std::int64_t ahead : {1, 100'000, 2'000'000, 15'000'000}) {
    const std::int64_t deadline = portable::monotonic_ns() + ahead;
    portable::sleep_until_ns(deadline);
    EXPECT_GE(portable::monotonic_ns(), deadline) << ahead << " ns ahead";
  }
  // One already past returns.
  portable::sleep_until_ns(portable::monotonic_ns() - 1'000'000);
}

TEST(Clock, NeverRunsBackAndCountsThisThreadsWork) {
  const std::int64_t cpu_before = portable::thread_cpu_ns();
  std::int64_t last = portable::monotonic_ns();
  volatile std::uint64_t sum = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    sum = sum + static_cast<std::uint64_t>(i);
    if (i % 1000 == 0) {
      const std::int64_t now = portable::monotonic_ns();
      ASSERT_GE(now, last);
      last = now;
    }
  }
  // The busy loop above, then until the processor time has moved on (it is
  // counted in the system's ticks).
  while (portable::thread_cpu_ns() == cpu_before) sum = sum + 1;
  EXPECT_GT(portable::thread_cpu_ns(), cpu_before);
}

TEST(QuietStderr, SilencesWhatIsWrittenWhileItLives) {
  testing::internal::CaptureStderr();
  std::fputs("before\n", stderr);
  {
    const portable::quiet_stderr quiet;
    std::fputs("while quiet\n", stderr);
  }
  std::fputs("after\n", stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "before\nafter\n");
}

#ifndef _WIN32
// Windows' console events are tested under Wine with the real program
// (tests/windows/window.sh, ctrl-c): they need a console.
TEST(CloseRequests, ASignalIsARequestNotAnEnd) {
  portable::watch_close_requests();
  EXPECT_FALSE(portable::close_requested());
  std::raise(SIGTERM);
  EXPECT_TRUE(portable::close_requested());
}
#endif

}  // namespace

namespace {

// The process tests start this test program again as their child, with
// TRILLDAX_PORTABLE_CHILD set: it prints each argument but the first in
// brackets on a line of its own, then what its stdin holds, then one line on
// stderr, and ends with the first argument as its status.
int be_the_child(int argc, char** argv) {
#ifdef _WIN32
  // The bytes as they are, no "\r\n" for "\n" either way.
  ::_setmode(_fileno(stdin), _O_BINARY);
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> args = portable::arguments(argc, argv);
  for (std::size_t i = 2; i < args.size(); ++i) std::printf("[%s]\n", args[i].c_str());
  std::fflush(stdout);
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) std::fwrite(buffer, 1, got, stdout);
  std::fflush(stdout);
  std::fputs("on stderr\n", stderr);
  return argc > 1 ? std::atoi(argv[1]) : 0;
}

// What a child wrote into the pipe, to its end, and its status.
struct child_result {
  std::string output;
  int status = portable::no_status;
  std::string error;
};

child_result run_child(const std::vector<std::string>& args, const std::string& input) {
  child_result result;
  std::error_code ec;
  int in[2], out[2];
  EXPECT_TRUE(portable::make_pipe(in, 0, ec)) << ec.message();
  EXPECT_TRUE(portable::make_pipe(out, 1 << 16, ec)) << ec.message();
  const portable::process_id child = portable::start_process(args, in[0], out[1], result.error);
  portable::close_file(in[0]);
  portable::close_file(out[1]);
  EXPECT_FALSE(portable::write_all(in[1], input.data(), input.size()));
  portable::close_file(in[1]);
  if (child != portable::no_process) {
    char buffer[256];
#ifdef _WIN32
    for (int got; (got = ::_read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, got);
#else
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, got);
#endif
    result.status = portable::wait_process(child);
  }
  portable::close_file(out[0]);
  return result;
}

}  // namespace

#ifdef TRILLDAX_UNDER_QEMU_USER
#define SKIP_UNDER_QEMU_USER() GTEST_SKIP() << "qemu-user starts no child of this architecture without binfmt_misc"
#else
#define SKIP_UNDER_QEMU_USER() static_cast<void>(0)
#endif

// Windows hands a child one command line that its C runtime splits again:
// spaces, quotes, backslashes and empty arguments must come through as
// they were, with no shell in between, and letters outside ASCII too (the
// child reads them with portable::arguments).
TEST(ChildProcess, TakesItsArgumentsAndStdinAndWritesIntoThePipe) {
  SKIP_UNDER_QEMU_USER();
  const std::string self = portable::executable_path().string();
  const std::vector<std::string> odd = {"plain", "two words", "", "a\"quote", "back\\slash\\", "tail\\\"",
                                        "%PATH% $HOME; & | > <", "tab\there", "Åsa Öberg/日本.mp4"};
  std::vector<std::string> args = {self, "3"};
  args.insert(args.end(), odd.begin(), odd.end());
  std::string expected;
  for (const std::string& a : odd) expected += "[" + a + "]\n";
  expected += "from the pipe\non stderr\n";
  const child_result got = run_child(args, "from the pipe\n");
  ASSERT_TRUE(got.error.empty()) << got.error;
  EXPECT_EQ(got.output, expected);
  EXPECT_EQ(portable::describe_status(got.status), "ended with status 3");
  EXPECT_EQ(portable::describe_status(run_child({self, "0"}, "").status), "ended with status 0");
}

TEST(ChildProcess, AMissingProgramIsSaidInOneLine) {
  SKIP_UNDER_QEMU_USER();
  const child_result got = run_child({"trilldax-no-such-program", "0"}, "");
  EXPECT_EQ(got.error.rfind("cannot start trilldax-no-such-program: ", 0), 0u) << got.error;
  EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
  EXPECT_EQ(portable::describe_status(portable::no_status), "could not be waited for");
}

int main(int argc, char** argv) {
  if (std::getenv("TRILLDAX_PORTABLE_CHILD") != nullptr) return be_the_child(argc, argv);
#ifdef _WIN32
  ::_putenv_s("TRILLDAX_PORTABLE_CHILD", "1");
#else
  ::setenv("TRILLDAX_PORTABLE_CHILD", "1", 1);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
