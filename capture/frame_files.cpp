/*
 * Converts captured frames to RGB and writes them, or other bytes, as files that appear under
 * their names only when whole. The writers share write_whole(), which makes the hidden file and
 * renames it, and each hands it a function that fills the file. frame_folder puts the raw and PNG
 * writers behind the output interface, one file a frame.
 */
#include "capture/frame_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "display/vga.h"
#include "portable/files.h"
#include "portable/paths.h"
#include "support/png_file.h"
#include "capture/output_file.h"
#include "capture/write_all.h"

namespace capture {
namespace {

std::string failure(const std::string& path, int err) { return "cannot write " + path + ": " + std::strerror(err); }

// Only points at the bytes, which must outlive the write.
struct part {
  const void* data;
  std::size_t bytes;
};

// Makes the file at path whole under a hidden name in its folder
// (capture/output_file.h), with write(fd, temp) giving "" or the error, and
// then renames it to path. A failure leaves neither the hidden file nor
// anything new at path.
template <class Write>
std::string write_whole(const std::string& path, Write write) {
  std::string temp, error;
  const int fd = make_hidden_file(folder_of(path), temp, error);
  if (fd < 0) return failure(path, errno);
  // write takes over fd and must close it, so that the file is closed before it is renamed.
  error = write(fd, temp);
  if (error.empty()) error = move_into_place(temp, path);
  if (!error.empty()) {
    // An error from the removal is dropped, so that the caller sees the one that came first.
    std::error_code ignored;
    std::filesystem::remove(portable::path_of(temp), ignored);
  }
  return error;
}

// Writes the parts, one after the other, to fd, and closes it.
std::string write_parts(int fd, const std::string& path, std::initializer_list<part> parts) {
  int err = 0;
  for (const part& p : parts) {
    err = write_all(fd, static_cast<const std::uint8_t*>(p.data), p.bytes);
    if (err != 0) break;
  }
  // The file is closed even after a failed write. An error at the close counts too, since some
  // file systems report a failed write only then, but it does not replace an earlier one.
  if (const std::error_code closed = portable::close_file(fd); closed && err == 0) err = closed.value();
  return err == 0 ? std::string() : failure(path, err);
}

}  // namespace

// Six digits keep names in the order of the show up to frame 999999; larger numbers simply grow
// longer.
std::string frame_path(const std::string& dir, std::uint64_t number, const char* ext) {
  char name[48];
  std::snprintf(name, sizeof name, "/frame-%06llu.%s", static_cast<unsigned long long>(number), ext);
  return dir + name;
}

void to_rgb(const std::uint8_t* frame, const std::uint8_t* dac, std::uint8_t* rgb) {
  std::uint8_t lut[dac_bytes];
  // Widening the 768 DAC bytes once saves doing it for each of the 192000 bytes written.
  for (std::size_t i = 0; i < dac_bytes; ++i) lut[i] = display::widen_dac(dac[i]);
  const std::uint8_t* src = frame;
  std::uint8_t* dst = rgb;
  for (std::size_t count = index_bytes; count > 0; --count, ++src, dst += 3) {
    // Three bytes a colour: index 5 starts at byte 15.
    const std::uint8_t* colour = lut + *src * 3;
    dst[0] = colour[0];
    dst[1] = colour[1];
    dst[2] = colour[2];
  }
}

std::string write_raw_frame(const std::string& path, const std::uint8_t* frame, const std::uint8_t* dac) {
  return write_whole(path, [&](int fd, const std::string&) {
    return write_parts(fd, path, {{frame, index_bytes}, {dac, dac_bytes}});
  });
}

std::string write_png_frame(const std::string& path, const std::uint8_t* rgb) {
  return write_whole(path, [&](int fd, const std::string& temp) {
    // The PNG writer opens the file by name, so this descriptor is not needed; making it has
    // already claimed the hidden name.
    portable::close_file(fd);
    std::string error = png_file::write_rgb(temp, rgb, width, height);
    // Said of the frame's own name, not the hidden one.
    if (const auto at = error.find(temp); at != std::string::npos) error.replace(at, temp.size(), path);
    return error;
  });
}

std::string write_file(const std::string& path, const void* data, std::size_t bytes) {
  return write_whole(path, [&](int fd, const std::string&) { return write_parts(fd, path, {{data, bytes}}); });
}

namespace {

class frame_folder : public output {
 public:
  frame_folder(std::string dir, bool png) : dir_(std::move(dir)), png_(png) {
    // Raw frames are written straight from the caller's memory, so only PNG needs the buffer, kept
    // from frame to frame.
    if (png_) rgb_.resize(rgb_bytes);
  }
  std::string name() const override { return dir_ + (png_ ? " (PNG frames)" : " (raw frames)"); }
  // error_ is set afresh by each frame, so error() speaks of the latest one. A number used again
  // replaces that frame's file.
  bool frame(std::uint64_t number, const std::uint8_t* indices, const std::uint8_t* dac) override {
    if (png_) {
      to_rgb(indices, dac, rgb_.data());
      error_ = write_png_frame(frame_path(dir_, number, "png"), rgb_.data());
    } else {
      error_ = write_raw_frame(frame_path(dir_, number, "raw"), indices, dac);
    }
    return error_.empty();
  }
  std::string error() const override { return error_; }
  // Each frame is whole under its name as soon as it is written.
  finished finish() override { return {true, {}, {}}; }
  // Nothing is pending between frames, and those already written stay.
  void abandon() override {}

 private:
  std::string dir_;
  bool png_;
  std::vector<std::uint8_t> rgb_;
  std::string error_;
};

}  // namespace

output_ptr make_raw_output(const std::string& dir) { return std::make_unique<frame_folder>(dir, false); }
output_ptr make_png_output(const std::string& dir) { return std::make_unique<frame_folder>(dir, true); }

}  // namespace capture
