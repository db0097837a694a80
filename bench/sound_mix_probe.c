/* A probe for bench/sound-outputs.sh, preloaded into trilldax
 * (LD_PRELOAD): it stands in for the music library's VC_WriteBytes, which
 * every sound output on the software mixer calls to mix, passes each call
 * on unchanged, and notes when it came and how many bytes had been mixed in
 * all by then. At exit the notes go to the file named by TRILLDAX_MIX_LOG,
 * one "CLOCK_MONOTONIC-ns total-bytes" line per call. Nothing else of the
 * program changes: the output's mix is the library's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef unsigned long (*write_bytes_fn)(signed char*, unsigned long);

enum { max_notes = 1 << 22 };
static struct note {
  int64_t ns;
  uint64_t total;
} *notes;
static size_t count;
static uint64_t total;

unsigned long VC_WriteBytes(signed char* buffer, unsigned long todo) {
  static write_bytes_fn real;
  if (real == NULL) real = (write_bytes_fn)dlsym(RTLD_NEXT, "VC_WriteBytes");
  const unsigned long mixed = real(buffer, todo);
  total += mixed;
  if (notes == NULL) notes = malloc(sizeof *notes * max_notes);
  if (notes != NULL && count < max_notes) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    notes[count].ns = (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
    notes[count].total = total;
    count++;
  }
  return mixed;
}

__attribute__((destructor)) static void write_notes(void) {
  const char* path = getenv("TRILLDAX_MIX_LOG");
  if (path == NULL || notes == NULL) return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  for (size_t i = 0; i < count; i++)
    fprintf(out, "%lld %llu\n", (long long)notes[i].ns, (unsigned long long)notes[i].total);
  fclose(out);
}
