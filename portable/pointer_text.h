// An address as the show's console lines print it, the same on every system:
// the form of glibc's printf("%p"), "0x" and the address in lower-case hex
// without leading zeros, "(nil)" for null. (Windows' printf prints %p as 16
// upper-case digits without "0x".)
//
//   std::printf("palette = %s\n", portable::format_pointer(palette).chars);
#pragma once

namespace portable {

struct pointer_text {
  char chars[20];  // "0x" + up to 16 digits + NUL, or "(nil)"
};

pointer_text format_pointer(const void* address);

}  // namespace portable
