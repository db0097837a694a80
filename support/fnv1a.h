// FNV-1a, 64 bits: the hash that the frame checks record and the benchmarks
// print, so that a change of a single byte of a picture shows at once. Pass
// the hash of the bytes before as `h` to go on over a second buffer.
#pragma once

#include <cstdint>
#include <span>

namespace fnv1a {

inline constexpr std::uint64_t offset_basis = 0xcbf29ce484222325u;

constexpr std::uint64_t hash(std::span<const std::uint8_t> bytes, std::uint64_t h = offset_basis) {
  for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

}  // namespace fnv1a
