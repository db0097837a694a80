// For the portable Linux archive's programs (TRILLDAX_PORTABLE), which carry
// the C++ runtime in them and must run on a glibc older than the one they
// are built against (scripts/build-linux-archive.sh names the oldest).
//
// GCC's static libstdc++, built on glibc 2.36, takes arc4random (new in that
// glibc) for std::random_device, and every program that throws a
// std::runtime_error links that part of it. The programs never draw from a
// random_device; this definition, which the linker takes before the C
// library's, keeps them to the glibc they otherwise need. getrandom() is the
// kernel's own source, in glibc since 2.25, and arc4random's.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" std::uint32_t arc4random() noexcept {
  std::uint32_t value = 0;
  for (;;) {
    const ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    // A signal before the pool is ready; otherwise no randomness can be had,
    // and glibc's own ends the program too.
    if (got >= 0 || errno != EINTR) std::abort();
  }
}
