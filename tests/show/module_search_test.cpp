// The module search on folders made for each case: which file is chosen, in
// which order the folders are tried, and the line that names them all when
// none has the file.
#include "show/module_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "portable/paths.h"

namespace {

namespace fs = std::filesystem;

// A scratch tree: here/ (the current folder during the case), exe/, data/.
class ModuleSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    root = portable::make_private_folder("module-search", ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const char* d : {"here", "exe", "data"}) fs::create_directory(root / d);
    old_cwd = fs::current_path();
    fs::current_path(root / "here");
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    fs::remove_all(root);
  }
  void put(const char* folder) { std::ofstream(root / folder / "zozoro.mod") << "M.K."; }
  std::string at(const char* folder) const { return (root / folder).string(); }
  std::string file_in(const char* folder) const { return (root / folder / "zozoro.mod").string(); }
  // Windows lets only some users make symbolic links.
  static std::error_code link(const fs::path& target, const fs::path& at) {
    std::error_code ec;
    fs::create_symlink(target, at, ec);
    return ec;
  }
  show::module_search search() const { return show::find_module("zozoro.mod", at("exe"), at("data")); }

  fs::path root;
  fs::path old_cwd;
};

TEST_F(ModuleSearch, TakesTheFirstFolderThatHasTheFile) {
  struct row {
    std::vector<const char*> has;
    std::string want;  // the folder whose file is chosen; "" for the bare name
    std::size_t looked;
  };
  const std::vector<row> table = {
      {{"here", "exe", "data"}, "", 1},  // the current folder, by its bare name as always
      {{"here"}, "", 1},
      {{"exe", "data"}, "exe", 2},
      {{"data"}, "data", 3},  // installed
  };
  for (const row& r : table) {
    for (const char* f : {"here", "exe", "data"}) fs::remove(root / f / "zozoro.mod");
    for (const char* f : r.has) put(f);
    const show::module_search s = search();
    const std::string want = r.want.empty() ? "zozoro.mod" : file_in(r.want.c_str());
    EXPECT_EQ(s.path, want) << "with the file in " << r.has.front();
    EXPECT_EQ(s.looked.size(), r.looked) << "with the file in " << r.has.front();
  }
}

TEST_F(ModuleSearch, NowhereNamesEveryFolderLookedIn) {
  const show::module_search s = search();
  EXPECT_EQ(s.path, "");
  EXPECT_EQ(s.looked, (std::vector<std::string>{at("here"), at("exe"), at("data")}));
  EXPECT_EQ(show::module_not_found_line("trilldax", "zozoro.mod", s),
            "trilldax: zozoro.mod was not found in " + at("here") + ", " + at("exe") + " or " + at("data"));
}

TEST_F(ModuleSearch, AFolderOrADanglingLinkByThatNameIsNotTheFile) {
  fs::create_directory(root / "here" / "zozoro.mod");
  if (const auto ec = link(root / "missing.mod", root / "exe" / "zozoro.mod"))
    GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  put("data");
  EXPECT_EQ(search().path, file_in("data"));
}

TEST_F(ModuleSearch, ALinkToTheFileCounts) {
  put("data");
  if (const auto ec = link(root / "data" / "zozoro.mod", root / "exe" / "zozoro.mod"))
    GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  EXPECT_EQ(search().path, file_in("exe"));
}

TEST_F(ModuleSearch, EachFolderIsLookedInOnceAndEmptyOnesNotAtAll) {
  // Started from the executable's own folder, as from the build's bin/, and
  // with the data folder named by a path with a step back in it.
  fs::current_path(root / "exe");
  const std::string data_again = at("exe") + "/../exe";
  show::module_search s = show::find_module("zozoro.mod", at("exe"), data_again);
  EXPECT_EQ(s.looked, std::vector<std::string>{at("exe")});
  s = show::find_module("zozoro.mod", "", "");
  EXPECT_EQ(s.looked, std::vector<std::string>{at("exe")});
  EXPECT_EQ(show::module_not_found_line("trilldax", "zozoro.mod", s),
            "trilldax: zozoro.mod was not found in " + at("exe"));
}

// A user's folder outside ASCII, as text in UTF-8 on Windows: found there,
// and named as it is in the line that says where the file was looked for.
TEST_F(ModuleSearch, AFolderOutsideAsciiIsLookedInByItsOwnName) {
  const fs::path users = root / portable::path_of("Åsa Öberg");
  const fs::path exe = users / portable::path_of("日本");
  ASSERT_TRUE(fs::create_directories(exe));
  const std::string exe_text = portable::text_of(exe);
  EXPECT_EQ(show::find_module("zozoro.mod", exe_text, "").looked, (std::vector<std::string>{at("here"), exe_text}));
  std::ofstream(exe / "zozoro.mod") << "M.K.";
  EXPECT_EQ(show::find_module("zozoro.mod", exe_text, "").path, portable::text_of(exe / "zozoro.mod"));
  fs::current_path(users);
  EXPECT_EQ(show::find_module("zozoro.mod", "", "").looked, std::vector<std::string>{portable::text_of(users)});
}

TEST(ExecutableFolder, IsTheFolderOfThisTest) {
  const std::string folder = show::executable_folder();
  ASSERT_FALSE(folder.empty());
  const fs::path exe = portable::executable_path();
  EXPECT_EQ(exe.stem(), "test_module_search");
  EXPECT_TRUE(fs::exists(portable::path_of(folder) / exe.filename()));
}

}  // namespace
