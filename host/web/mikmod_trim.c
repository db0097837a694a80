/* The readers of packed modules (PowerPacker, MMCMP, XPK, S404), which the
   library's loader tries before the module readers, left out of the browser
   build: the show's module is a plain MOD, so each simply finds nothing to
   unpack, as the real ones do for an unpacked file. */
#include "mikmod_internals.h"

BOOL PP20_Unpack(MREADER* reader, void** out, long* out_length) {
  (void)reader;
  (void)out;
  (void)out_length;
  return 0;
}
BOOL MMCMP_Unpack(MREADER* reader, void** out, long* out_length) {
  (void)reader;
  (void)out;
  (void)out_length;
  return 0;
}
BOOL XPK_Unpack(MREADER* reader, void** out, long* out_length) {
  (void)reader;
  (void)out;
  (void)out_length;
  return 0;
}
BOOL S404_Unpack(MREADER* reader, void** out, long* out_length) {
  (void)reader;
  (void)out;
  (void)out_length;
  return 0;
}
