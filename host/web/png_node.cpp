// support/png_file.h for the browser build's tools, which run under Node at
// build time (the page's favicon and preview picture): libpng is not built
// for WebAssembly here, Node's zlib does the compressing, and the PNG's few
// chunks are framed around it.
#include <emscripten.h>

#include "support/png_file.h"

// 0 when written; otherwise the file could not be written.
EM_JS(int, node_write_png, (const char* path, const std::uint8_t* pixels, int width, int height, int channels), {
  const fs = require('fs');
  const zlib = require('zlib');
  const rowBytes = width * channels;
  const raw = Buffer.alloc((rowBytes + 1) * height);  // each row: filter 0, then the row
  for (let y = 0; y < height; y++) {
    raw.set(HEAPU8.subarray(pixels + y * rowBytes, pixels + (y + 1) * rowBytes), y * (rowBytes + 1) + 1);
  }
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    crcTable.push(c >>> 0);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    let crc = 0xFFFFFFFF;
    for (const b of Buffer.concat([head.subarray(4), data])) crc = crcTable[(crc ^ b) & 0xFF] ^ (crc >>> 8);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE((crc ^ 0xFFFFFFFF) >>> 0, 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;                         // bits per component
  header[9] = channels == 4 ? 6 : 2;     // RGBA or RGB
  try {
    fs.writeFileSync(UTF8ToString(path), Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]));
    return 0;
  } catch (e) {
    return 1;
  }
});

namespace png_file {
namespace {

std::string write(const std::string& path, const std::uint8_t* pixels, int width, int height, int channels) {
  if (node_write_png(path.c_str(), pixels, width, height, channels) == 0) return {};
  return "cannot write " + path + ": the file could not be written";
}

}  // namespace

std::string write_rgb(const std::string& path, const std::uint8_t* rgb, int width, int height) {
  return write(path, rgb, width, height, 3);
}

std::string write_rgba(const std::string& path, const std::uint8_t* rgba, int width, int height) {
  return write(path, rgba, width, height, 4);
}

}  // namespace png_file
