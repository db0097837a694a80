#include "capture/memory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace capture {

namespace {

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
// v1 writes "no limit" as the largest page-aligned 63-bit number.
constexpr std::uint64_t no_limit_above = std::uint64_t{1} << 62;

bool read_text(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// A number alone in a file ("max" and the like: none).
std::uint64_t read_number(const std::string& path) {
  std::string text;
  if (!read_text(path, text)) return none;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [after, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || (after != end && *after != '\n')) return none;
  return value;
}

// The value of "key N" in a file of such lines (memory.stat, meminfo's
// "Key: N kB" with the colon in key).
std::uint64_t read_field(const std::string& path, const std::string& key) {
  std::string text;
  if (!read_text(path, text)) return none;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) != 0 || line.size() == key.size() || line[key.size()] != ' ') continue;
    std::istringstream fields(line.substr(key.size()));
    std::uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return none;
    fields >> unit;
    return unit == "kB" ? value * 1024 : value;
  }
  return none;
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(by, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

struct cgroup_place {
  std::string folder;  // the process's own cgroup's folder
  std::string top;     // the mount's folder: the walk up ends there
};

// Where a cgroup path is mounted: the folder for it under the mount of the
// right kind (v1: "cgroup" with the memory controller; v2: "cgroup2").
bool place_of(const std::string& root, const std::string& path, bool v2, cgroup_place& place) {
  std::string text;
  if (!read_text(root + "/proc/self/mountinfo", text)) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> left = split(line.substr(0, dash), ' ');
    const std::vector<std::string> right = split(line.substr(dash + 3), ' ');
    if (left.size() < 5 || right.size() < 3) continue;
    if (v2 ? right[0] != "cgroup2" : right[0] != "cgroup") continue;
    if (!v2) {
      const std::vector<std::string> options = split(right[2], ',');
      if (std::find(options.begin(), options.end(), "memory") == options.end()) continue;
    }
    const std::string& mount_root = left[3];
    const std::string& mount_point = left[4];
    // The process's path is seen from the mount's root; one outside it (a
    // namespace of its own) is taken as the mount itself.
    std::string below;
    if (mount_root == "/") below = path;
    else if (path.compare(0, mount_root.size(), mount_root) == 0 &&
             (path.size() == mount_root.size() || path[mount_root.size()] == '/'))
      below = path.substr(mount_root.size());
    place.top = root + mount_point;
    place.folder = place.top + (below == "/" ? std::string() : below);
    return true;
  }
  return false;
}

// What a cgroup holds that the kernel cannot take back at once.
std::uint64_t held(const std::string& folder, const char* usage_file, const char* inactive_key) {
  const std::uint64_t usage = read_number(folder + "/" + usage_file);
  if (usage == none) return none;
  const std::uint64_t inactive = read_field(folder + "/memory.stat", inactive_key);
  return inactive != none && inactive < usage ? usage - inactive : usage;
}

void bound_by(free_memory& free, std::uint64_t limit, std::uint64_t use, const std::string& where) {
  if (limit == none || limit >= no_limit_above || use == none) return;
  const std::uint64_t left = limit > use ? limit - use : 0;
  if (left < free.bytes) {
    free.bytes = left;
    free.bound = "left in memory cgroup " + where;
  }
}

void walk_up(free_memory& free, const cgroup_place& place, bool v2) {
  std::string folder = place.folder;
  for (;;) {
    const std::string where = folder.size() > place.top.size() ? folder.substr(place.top.size()) : "/";
    if (v2) {
      bound_by(free, read_number(folder + "/memory.max"), held(folder, "memory.current", "inactive_file"), where);
    } else {
      const std::uint64_t use = held(folder, "memory.usage_in_bytes", "total_inactive_file");
      bound_by(free, read_number(folder + "/memory.limit_in_bytes"), use, where);
      if (folder == place.folder)
        bound_by(free, read_field(folder + "/memory.stat", "hierarchical_memory_limit"), use, where);
    }
    if (folder.size() <= place.top.size()) return;
    folder = folder.substr(0, folder.rfind('/'));
  }
}

}  // namespace

free_memory find_free_memory(const std::string& root) {
  free_memory free;
  if (const std::uint64_t available = read_field(root + "/proc/meminfo", "MemAvailable:"); available != none) {
    free.bytes = available;
    free.bound = "free on the system";
  }
  std::string text;
  if (!read_text(root + "/proc/self/cgroup", text)) return free;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-id:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    const std::vector<std::string> names = split(controllers, ',');
    if (!v2 && std::find(names.begin(), names.end(), "memory") == names.end()) continue;
    cgroup_place place;
    if (place_of(root, path, v2, place)) walk_up(free, place, v2);
  }
  return free;
}

}  // namespace capture
