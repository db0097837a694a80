#include "portable/pointer_text.h"

#include <cstdint>
#include <cstring>

namespace portable {

pointer_text format_pointer(const void* address) {
  pointer_text text{};
  if (address == nullptr) {
    std::memcpy(text.chars, "(nil)", 6);
    return text;
  }
  // The digits from the lowest up, then turned round behind the "0x".
  auto value = reinterpret_cast<std::uintptr_t>(address);
  char digits[sizeof value * 2];
  int count = 0;
  while (value != 0) {
    digits[count++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  }
  text.chars[0] = '0';
  text.chars[1] = 'x';
  for (int i = 0; i < count; ++i) text.chars[2 + i] = digits[count - 1 - i];
  return text;
}

}  // namespace portable
