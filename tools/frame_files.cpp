/*
 * Turns one shown frame into files on disk. Raw frames and plain blocks of memory share one writer
 * that takes a list of parts, while PNG frames first go through the palette lookup and then to the
 * PNG library. Writers return an empty string on success, otherwise the message to show.
 */
#include "tools/frame_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "display/vga.h"
#include "support/png_file.h"
#include "tools/write_all.h"

namespace capture {
namespace {

std::string failure(const std::string& path, int err) { return "cannot write " + path + ": " + std::strerror(err); }

struct part {
  const void* data;
  std::size_t bytes;
};

// Writes the parts, one after the other, to a new file at path.
std::string write_parts(const std::string& path, std::initializer_list<part> parts) {
  // An existing file is emptied here, so a write that fails later leaves a partial file behind.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failure(path, errno);
  int err = 0;
  for (const part& p : parts) {
    err = write_all(fd, static_cast<const std::uint8_t*>(p.data), p.bytes);
    if (err != 0) break;
  }
  // Closes even after a failed write, but keeps the earlier error, since that is the cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err == 0 ? std::string() : failure(path, err);
}

}  // namespace

std::string frame_path(const std::string& dir, std::uint64_t number, const char* ext) {
  char name[48];
  // Six digits is a minimum: 401 gives frame-000401, while 1000000 takes seven and breaks sorting
  // by name.
  std::snprintf(name, sizeof name, "/frame-%06llu.%s", static_cast<unsigned long long>(number), ext);
  return dir + name;
}

void to_rgb(const std::uint8_t* frame, const std::uint8_t* dac, std::uint8_t* rgb) {
  std::uint8_t lut[dac_bytes];
  // Widened once per frame, so each pixel costs only a lookup.
  for (std::size_t i = 0; i < dac_bytes; ++i) lut[i] = display::widen_dac(dac[i]);
  const std::uint8_t* src = frame;
  std::uint8_t* dst = rgb;
  for (std::size_t count = index_bytes; count > 0; --count, ++src, dst += 3) {
    // Index 5 reads lut[15] to lut[17].
    const std::uint8_t* colour = lut + *src * 3;
    dst[0] = colour[0];
    dst[1] = colour[1];
    dst[2] = colour[2];
  }
}

std::string write_raw_frame(const std::string& path, const std::uint8_t* frame, const std::uint8_t* dac) {
  return write_parts(path, {{frame, index_bytes}, {dac, dac_bytes}});
}

std::string write_png_frame(const std::string& path, const std::uint8_t* rgb) {
  return png_file::write_rgb(path, rgb, width, height);
}

std::string write_file(const std::string& path, const void* data, std::size_t bytes) {
  return write_parts(path, {{data, bytes}});
}

}  // namespace capture
