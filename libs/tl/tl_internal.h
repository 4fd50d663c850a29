// Internals shared by the texture loader's source files: the failure that
// ends a decode, the bounded byte reader every decoder reads files through,
// the record's allocation and the decoders themselves.
#pragma once

#include "txbitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Largest image, in pixels, the library decodes (per side: TX_MAX_SIDE). The
// fuzz build lowers it to keep each run quick.
#ifndef TL_MAX_PIXELS
#define TL_MAX_PIXELS TX_MAX_PIXELS
#endif

// Largest file txLoad reads.
inline constexpr size_t TL_MAX_FILE = size_t{512} << 20;

// A decode that cannot go on; caught at the entry points and turned into the
// txGetResult code and text.
struct TlFail {
  int32_t code;
  std::string text;
};
[[noreturn]] void tl_fail(int32_t code, std::string text);

// Checks width x height against TX_MAX_SIDE and TL_MAX_PIXELS.
void tl_check_dimensions(int64_t width, int64_t height, const char* what);

// Bounded little-endian reads from a file held in memory. Every access goes
// through range(), which fails with TX_ERR_TRUNCATED when count elements of
// elem bytes at offset do not lie inside the data (overflow included).
struct TlBytes {
  std::span<const uint8_t> data;

  std::span<const uint8_t> range(size_t offset, size_t count, size_t elem, const char* what) const;
  uint8_t u8(size_t offset, const char* what) const { return range(offset, 1, 1, what)[0]; }
  uint16_t u16(size_t offset, const char* what) const {
    const auto b = range(offset, 1, 2, what);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  uint32_t u32(size_t offset, const char* what) const {
    const auto b = range(offset, 1, 4, what);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }
  int32_t i32(size_t offset, const char* what) const { return static_cast<int32_t>(u32(offset, what)); }
  // The byte at offset, 0 past the end: how stb_image's reader sees a file.
  uint8_t u8_or_zero(size_t offset) const { return offset < data.size() ? data[offset] : 0; }
};

// The record under construction; freed with its levels unless released.
struct TlBitmapFree {
  void operator()(txBitmap* image) const;
};
using TlBitmap = std::unique_ptr<txBitmap, TlBitmapFree>;
TlBitmap tl_new_bitmap();
// Allocates level `level` of `size` bytes (zeroed) and records it.
uint8_t* tl_alloc_level(txBitmap& image, int level, size_t size);

// Row length in bytes of an uncompressed image, padded to 4 bytes.
inline size_t tl_stride(int64_t width, int channels) {
  return (static_cast<size_t>(width) * static_cast<size_t>(channels) + 3) & ~size_t{3};
}

// Which S3TC formats the caller allows to pass compressed, and whether the
// others are decoded (TX_OPTION_DECODE_S3TC).
struct TlOptions {
  bool dxt1 = false;
  bool dxt3 = false;
  bool dxt5 = false;
  bool decode_s3tc = true;
};

// Decoders: fill `image` from `file` or fail. The format is chosen by the
// magic bytes (DDS, PNG, JPEG, BMP); anything else is tried as TGA.
bool tl_is_dds(TlBytes file);
void tl_decode_dds(TlBytes file, txBitmap& image, const TlOptions& options);
void tl_decode_stb(TlBytes file, txBitmap& image);

// Decodes the 4x4 S3TC blocks of one level into rows of `channels` (3 or 4)
// bytes per pixel, `stride` bytes apart. `blocks` must hold every block.
void tl_decode_s3tc(int32_t format, std::span<const uint8_t> blocks, int width, int height,
                    int channels, size_t stride, uint8_t* out);
