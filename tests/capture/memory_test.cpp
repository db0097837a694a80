// The memory free for the capture's encoders, read from fixture trees of
// /proc and /sys as cgroup v1, cgroup v2 and a container's read-only files
// lay them out.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/memory.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t mib = 1u << 20;

// A fixture tree: files by path under a fresh folder.
struct tree {
  fs::path root = fs::temp_directory_path() / ("trilldax-memory-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  tree() { fs::create_directories(root); }
  ~tree() { fs::remove_all(root); }
  void put(const std::string& path, const std::string& text) {
    const fs::path file = root / path.substr(1);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // As a container mounts them: nobody may write them.
  void make_read_only() {
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  capture::free_memory read() const { return capture::find_free_memory(root.string()); }
};

std::string meminfo(std::uint64_t available_mib) {
  return "MemTotal:       24000000 kB\nMemFree:         1000000 kB\nMemAvailable:   " +
         std::to_string(available_mib * 1024) + " kB\nBuffers:          100000 kB\n";
}

const char* v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw\n";
const char* v1_mount =
    "35 30 0:30 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:15 - cgroup cgroup rw,memory\n"
    "36 30 0:31 / /sys/fs/cgroup/cpu rw,nosuid,nodev,noexec,relatime shared:16 - cgroup cgroup rw,cpu\n";

TEST(FreeMemory, SystemAloneIsMemAvailable) {
  tree t;
  t.put("/proc/meminfo", meminfo(5000));
  const auto free = t.read();
  EXPECT_EQ(free.bytes, 5000 * mib);
  EXPECT_EQ(free.bound, "free on the system");
}

TEST(FreeMemory, CgroupV2TakesTheLeastLeftOnTheWayUp) {
  tree t;
  t.put("/proc/meminfo", meminfo(20000));
  t.put("/proc/self/cgroup", "0::/user.slice/session/capture\n");
  t.put("/proc/self/mountinfo", v2_mount);
  // The process's own cgroup has no limit; its parent 1 GiB with 300 MiB
  // held (100 MiB of it inactive file pages, which the kernel takes back);
  // the grandparent 8 GiB with little held.
  t.put("/sys/fs/cgroup/user.slice/session/capture/memory.max", "max\n");
  t.put("/sys/fs/cgroup/user.slice/session/capture/memory.current", std::to_string(50 * mib) + "\n");
  t.put("/sys/fs/cgroup/user.slice/session/memory.max", std::to_string(1024 * mib) + "\n");
  t.put("/sys/fs/cgroup/user.slice/session/memory.current", std::to_string(300 * mib) + "\n");
  t.put("/sys/fs/cgroup/user.slice/session/memory.stat", "anon 1000\ninactive_file " + std::to_string(100 * mib) + "\nactive_file 5\n");
  t.put("/sys/fs/cgroup/user.slice/memory.max", std::to_string(8192 * mib) + "\n");
  t.put("/sys/fs/cgroup/user.slice/memory.current", std::to_string(400 * mib) + "\n");
  const auto free = t.read();
  EXPECT_EQ(free.bytes, (1024 - 200) * mib);
  EXPECT_EQ(free.bound, "left in memory cgroup /user.slice/session");
}

TEST(FreeMemory, ReadOnlyFilesOfAContainerServe) {
  // The container sees its own cgroup as the mount's root: /proc/self/cgroup
  // names the cgroup as the host does, and mountinfo says the mount's root is
  // that very cgroup.
  tree t;
  t.put("/proc/meminfo", meminfo(20000));
  t.put("/proc/self/cgroup", "0::/docker/0123abcd\n");
  t.put("/proc/self/mountinfo", "40 35 0:26 /docker/0123abcd /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n");
  t.put("/sys/fs/cgroup/memory.max", std::to_string(512 * mib) + "\n");
  t.put("/sys/fs/cgroup/memory.current", std::to_string(112 * mib) + "\n");
  t.make_read_only();
  const auto free = t.read();
  EXPECT_EQ(free.bytes, 400 * mib);
  EXPECT_EQ(free.bound, "left in memory cgroup /");
}

TEST(FreeMemory, CgroupV1CountsTheHierarchicalLimit) {
  // v1, the cgroup's own limit unset, a parent's limit unseen but in
  // memory.stat's hierarchical_memory_limit.
  tree t;
  t.put("/proc/meminfo", meminfo(20000));
  t.put("/proc/self/cgroup", "9:cpu:/\n4:memory:/jobs/capture\n1:name=systemd:/\n");
  t.put("/proc/self/mountinfo", v1_mount);
  const std::string own = "/sys/fs/cgroup/memory/jobs/capture";
  t.put(own + "/memory.limit_in_bytes", "9223372036854771712\n");
  t.put(own + "/memory.usage_in_bytes", std::to_string(600 * mib) + "\n");
  t.put(own + "/memory.stat", "cache 0\nhierarchical_memory_limit " + std::to_string(2048 * mib) +
                                  "\ntotal_inactive_file " + std::to_string(200 * mib) + "\n");
  t.put("/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "9223372036854771712\n");
  t.put("/sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", std::to_string(700 * mib) + "\n");
  t.put("/sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(9000 * mib) + "\n");
  const auto free = t.read();
  EXPECT_EQ(free.bytes, (2048 - 400) * mib);
  EXPECT_EQ(free.bound, "left in memory cgroup /jobs/capture");
}

TEST(FreeMemory, NoLimitAnywhereLeavesMemAvailable) {
  tree t;
  t.put("/proc/meminfo", meminfo(3000));
  t.put("/proc/self/cgroup", "4:memory:/\n0::/\n");
  t.put("/proc/self/mountinfo", std::string(v1_mount) + v2_mount);
  t.put("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
  t.put("/sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(9000 * mib) + "\n");
  t.put("/sys/fs/cgroup/memory/memory.stat", "hierarchical_memory_limit 9223372036854771712\n");
  const auto free = t.read();
  EXPECT_EQ(free.bytes, 3000 * mib);
  EXPECT_EQ(free.bound, "free on the system");
}

TEST(FreeMemory, AFullCgroupLeavesNothing) {
  tree t;
  t.put("/proc/meminfo", meminfo(20000));
  t.put("/proc/self/cgroup", "0::/full\n");
  t.put("/proc/self/mountinfo", v2_mount);
  t.put("/sys/fs/cgroup/full/memory.max", std::to_string(100 * mib) + "\n");
  t.put("/sys/fs/cgroup/full/memory.current", std::to_string(150 * mib) + "\n");
  EXPECT_EQ(t.read().bytes, 0u);
}

}  // namespace
