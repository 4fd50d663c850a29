// TGA, JPEG, PNG and BMP for the texture loader, decoded by stb_image from
// memory and delivered as 24-bit RGB or 32-bit RGBA rows, top row first,
// each row padded to 4 bytes.
//
// stb_image picks the format itself; before it runs, the format is told by
// its magic bytes (TGA has none: whatever is not DDS, PNG, JPEG or BMP is
// tried as TGA) and the header is checked here: the dimensions against the
// library's limits, for the TGA and BMP layouts whose least size follows
// from the header the file length, and for PNG every chunk's length, so
// that a short or absurd file is refused before any buffer is allocated.
#include "tl_internal.h"

#include <stb/stb_image.h>

#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with(TlBytes file, const void* magic, size_t n) {
  return file.data.size() >= n && std::memcmp(file.data.data(), magic, n) == 0;
}

int32_t source_of(TlBytes file) {
  if (starts_with(file, kPngMagic, sizeof kPngMagic)) return TX_SOURCE_PNG;
  if (starts_with(file, "\xFF\xD8", 2)) return TX_SOURCE_JPEG;
  if (starts_with(file, "BM", 2)) return TX_SOURCE_BMP;
  return TX_SOURCE_TGA;
}

// TGA header: 18 bytes, then the id, the colour map and the pixels.
void check_tga(TlBytes file) {
  if (file.data.size() < 18) tl_fail(TX_ERR_FORMAT, "not an image (too short for any format)");
  const uint8_t id_length = file.u8(0, "TGA header");
  const uint8_t map_type = file.u8(1, "TGA header");
  const uint8_t type = file.u8(2, "TGA header");
  const uint16_t map_length = file.u16(5, "TGA header");
  const uint8_t map_bits = file.u8(7, "TGA header");
  const uint16_t width = file.u16(12, "TGA header");
  const uint16_t height = file.u16(14, "TGA header");
  const uint8_t bits = file.u8(16, "TGA header");

  const bool mapped = type == 1 || type == 9;
  const bool known_type = mapped || type == 2 || type == 3 || type == 10 || type == 11;
  if (map_type > 1 || !known_type || (mapped && map_type != 1))
    tl_fail(TX_ERR_FORMAT, "not an image of a known format");
  const bool bits_ok = mapped ? (bits == 8 || bits == 16) : (bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32);
  if (!bits_ok) tl_fail(TX_ERR_UNSUPPORTED, "TGA with " + std::to_string(bits) + " bits per pixel");
  if (width == 0 || height == 0) tl_fail(TX_ERR_SIZE, "TGA has no pixels");
  tl_check_dimensions(width, height, "TGA");

  size_t offset = 18 + size_t{id_length};
  if (map_type == 1) offset += size_t{map_length} * ((size_t{map_bits} + 7) / 8);
  const size_t pixels = size_t{width} * height;
  const size_t pixel_bytes = (size_t{bits} + 7) / 8;
  const bool rle = type >= 9;
  // An RLE packet covers at most 128 pixels with a header byte and a pixel.
  const size_t least = rle ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes;
  file.range(offset, least, 1, "TGA pixels");
}

// BMP: file header (14 bytes), info header, optional palette, pixel rows.
void check_bmp(TlBytes file) {
  const uint32_t offset = file.u32(10, "BMP header");
  const uint32_t info_size = file.u32(14, "BMP header");
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0;
  if (info_size == 12) {
    width = file.u16(18, "BMP header");
    height = file.u16(20, "BMP header");
    bits = file.u16(24, "BMP header");
  } else if (info_size == 40 || info_size == 56 || info_size == 108 || info_size == 124) {
    width = file.i32(18, "BMP header");
    height = file.i32(22, "BMP header");
    bits = file.u16(28, "BMP header");
    compression = file.u32(30, "BMP header");
  } else {
    tl_fail(TX_ERR_FORMAT, "BMP info header of unknown size " + std::to_string(info_size));
  }
  if (height < 0) height = -height;  // top-down rows
  if (width <= 0 || height == 0) tl_fail(TX_ERR_SIZE, "BMP has no pixels");
  tl_check_dimensions(width, height, "BMP");
  if (compression == 1 || compression == 2) tl_fail(TX_ERR_UNSUPPORTED, "run-length encoded BMP");
  if (bits == 0 || bits > 32) tl_fail(TX_ERR_UNSUPPORTED, "BMP with " + std::to_string(bits) + " bits per pixel");
  const size_t row = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  file.range(offset, static_cast<size_t>(height), row, "BMP pixels");
}

// PNG: every chunk up to IEND must lie inside the file (stb_image sizes its
// buffer for the image data by what the chunks claim, before reading them).
// Returns whether there is a tRNS (transparency) chunk.
bool check_png(TlBytes file) {
  bool transparency = false;
  size_t offset = sizeof kPngMagic;
  for (;;) {
    const auto head = file.range(offset, 8, 1, "PNG chunk");
    const size_t length = size_t{head[0]} << 24 | size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3];
    file.range(offset + 8, length + 4, 1, "PNG chunk");  // data and CRC
    const auto type = head.subspan(4, 4);
    if (std::memcmp(type.data(), "tRNS", 4) == 0) transparency = true;
    if (std::memcmp(type.data(), "IEND", 4) == 0) return transparency;
    offset += 12 + length;
  }
}

// stb_image 2.27 builds a JPEG Huffman table without checking that its code
// counts add up to at most 256, and writes past the table when they do.
// Every place where it could read a table is an FF C4 marker, so each one in
// the file is read here as stb_image would read it (the bytes after the end
// read as 0) and a table with more than 256 codes refuses the file.
void check_jpeg_huffman(TlBytes file) {
  const size_t size = file.data.size();
  for (size_t at = 0; at + 1 < size; ++at) {
    if (file.data[at] != 0xFF || file.data[at + 1] != 0xC4) continue;
    size_t pos = at + 2;
    long left = long(file.u8_or_zero(pos) << 8 | file.u8_or_zero(pos + 1)) - 2;
    pos += 2;
    while (left > 0) {
      const uint8_t q = file.u8_or_zero(pos);
      if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb_image stops here
      long codes = 0;
      for (size_t i = 1; i <= 16; ++i) codes += file.u8_or_zero(pos + i);
      if (codes > 256) tl_fail(TX_ERR_DECODE, "JPEG Huffman table with more than 256 codes");
      pos += 17 + size_t(codes);
      left -= 17 + codes;
    }
  }
}

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

void tl_decode_stb(TlBytes file, txBitmap& image) {
  const int32_t source = source_of(file);
  if (source == TX_SOURCE_TGA) check_tga(file);
  if (source == TX_SOURCE_BMP) check_bmp(file);
  if (source == TX_SOURCE_JPEG) check_jpeg_huffman(file);
  const bool png_transparency = source == TX_SOURCE_PNG && check_png(file);
  if (file.data.size() > size_t{INT32_MAX}) tl_fail(TX_ERR_SIZE, "file too large");
  const int length = static_cast<int>(file.data.size());

  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(file.data.data(), length, &w, &h, &comp))
    tl_fail(source == TX_SOURCE_TGA ? TX_ERR_FORMAT : TX_ERR_DECODE,
            std::string("cannot read the image header (") + stbi_failure_reason() + ")");
  // TGA and BMP sizes were checked above (stb_image's header reader gives a
  // top-down BMP a negative height).
  if (source == TX_SOURCE_PNG || source == TX_SOURCE_JPEG)
    tl_check_dimensions(w, h, source == TX_SOURCE_PNG ? "PNG" : "JPEG");

  // The channel count is asked for explicitly: stb_image's own answer does
  // not count the alpha that a PNG transparency chunk adds.
  const bool alpha = comp == 2 || comp == 4 || png_transparency;
  const int channels = alpha ? 4 : 3;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(file.data.data(), length, &w, &h, &comp, channels));
  if (!pixels) tl_fail(TX_ERR_DECODE, std::string("cannot decode the image (") + stbi_failure_reason() + ")");
  tl_check_dimensions(w, h, "image");

  const size_t stride = tl_stride(w, channels);
  image.TYP = TX_TYPE_RGB;
  image.SUBTYPE = channels == 4 ? 1 : 0;
  image.SOURCE = source;
  image.WIDTH = w;
  image.HEIGHT = h;
  image.BPP = channels * 8;
  image.MIPMAP = 1;
  uint8_t* out = tl_alloc_level(image, 0, stride * size_t(h));

  const size_t row = size_t(w) * size_t(channels);
  for (int y = 0; y < h; ++y) std::memcpy(out + size_t(y) * stride, pixels.get() + size_t(y) * row, row);
}
