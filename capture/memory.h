// The memory the capture may take for its encoders: the least of what the
// system has free (MemAvailable in /proc/meminfo) and, for each memory
// cgroup on the way up from this process's own (/proc/self/cgroup, found
// through /proc/self/mountinfo), its limit less what it holds: cgroup v2's
// memory.max less memory.current, v1's memory.limit_in_bytes less
// memory.usage_in_bytes, and v1's hierarchical_memory_limit (which counts
// the cgroups above that a container cannot see) less its own use. What the
// kernel can take back at once, inactive file pages, is not counted as
// held. The files are only read, so read-only ones (a container's) serve.
//
// Where none of these can be read (another system) the memory is not known,
// and nothing is held back for it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace capture {

struct free_memory {
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();  // max: not known
  std::string bound;  // what set it: "free on the system", "left in memory cgroup /a/b"
};

// root: where /proc and /sys are found, "" for the system's own (a folder of
// fixtures in the tests).
free_memory find_free_memory(const std::string& root = "");

}  // namespace capture
