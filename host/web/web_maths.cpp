// Two of the maths library's functions, as the page's programs link them
// (-Wl,--wrap=pow -Wl,--wrap=__rem_pio2_large): the same values as the
// library's own where the programs call them, without the tables that
// weigh most of what a visit loads of the library.
//
//   pow       the music's instruments raise a few whole numbers to a few
//             powers (music/instruments.cpp). web_pow_table holds every call
//             that making the page's song asks for, and the library's own
//             answer to it, recorded at build time by the same library
//             (host/web/pow_recorder.cpp); a call that is not there ends
//             the program with a line saying so, never a wrong value.
//   __rem_pio2_large
//             the sine's and cosine's reduction of arguments beyond 2^20 pi/2,
//             with its table of the digits of 2/pi. The show's arguments stay
//             far below (a flag's sine table at start-up, the instruments'
//             phases over a second of sound), so it is never reached; were
//             it, the program would end with a line saying so.
#include <cstdio>
#include <cstdlib>

#include "host/web/web_maths.h"

extern "C" {

double __wrap_pow(double x, double y) {
  for (int i = 0; i < web_pow_table_size; ++i) {
    if (web_pow_table[i].x == x && web_pow_table[i].y == y) return web_pow_table[i].result;
  }
  // Plain text: formatting the numbers would bring the library's floating-point
  // printf along.
  std::fputs("pow: a power that was not recorded when the page was built\n", stderr);
  std::abort();
}

int __wrap___rem_pio2_large(double*, double*, int, int, int) {
  std::fputs("a sine or cosine of an argument beyond 2^20 pi/2, which the page's programs do not reduce\n", stderr);
  std::abort();
}

}  // extern "C"
