// DDS reader of the texture loader: the 128-byte header, the S3TC formats
// DXT1, DXT3 and DXT5 and their mip levels, and the block decoder used when
// the caller has not allowed a format to pass compressed.
//
// Every field is read through TlBytes at its offset (never by casting the
// file to a struct); every level's size is checked against the file before
// anything is allocated. Rows and blocks stay in file order: the file's top
// row is level row 0, as for the other formats.
#include "tl_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Header offsets, counted from the start of the file (after the magic the
// header proper starts at 4).
constexpr size_t kDdsHeaderSize = 124;
constexpr size_t kOffSize = 4;
constexpr size_t kOffHeight = 12;
constexpr size_t kOffWidth = 16;
constexpr size_t kOffMipCount = 28;
constexpr size_t kOffPfFlags = 80;
constexpr size_t kOffFourCC = 84;
constexpr size_t kOffCaps2 = 112;
// The 4-byte magic plus the 124-byte header; level 0 starts here.
constexpr size_t kDataStart = 128;

constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// Packs the first character into the lowest byte, so 'D','X','T','1' gives 0x31545844. The uint8_t
// casts keep a negative char from spreading its sign bits over the other bytes.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

struct DdsFormat {
  uint32_t fourcc;
  int32_t gl_format;
  size_t block_bytes;
  int channels;  // when decoded: DXT1 is the RGB format, so 3
};
constexpr DdsFormat kFormats[] = {
    {fourcc('D', 'X', 'T', '1'), TX_FORMAT_DXT1, 8, 3},
    {fourcc('D', 'X', 'T', '3'), TX_FORMAT_DXT3, 16, 4},
    {fourcc('D', 'X', 'T', '5'), TX_FORMAT_DXT5, 16, 4},
};

// Rounds up to whole 4x4 blocks, as a partly covered block is still stored in full: 5 pixels need
// (5 + 3) / 4 = 2 blocks, and a 1-pixel mip level needs 1.
size_t blocks_across(int64_t pixels) { return static_cast<size_t>(std::max<int64_t>(1, (pixels + 3) / 4)); }

struct Rgba {
  uint8_t c[4];
};

// Repeats each channel's top bits in the low bits that the shift leaves empty, so full intensity
// reaches 255: red 31 gives 248 | 7, green 63 gives 252 | 3.
Rgba expand565(uint16_t v) {
  const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return {{uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255}};
}

// The weights must add up to div, which keeps each result within a byte. Division truncates: 255
// and 0 with weights 2 and 1 over 3 give 170. Alpha is not blended but set opaque.
Rgba mix(const Rgba& a, const Rgba& b, int wa, int wb, int div) {
  Rgba out{};
  for (int i = 0; i < 3; ++i) out.c[i] = uint8_t((wa * a.c[i] + wb * b.c[i]) / div);
  out.c[3] = 255;
  return out;
}

// Colours of one 4x4 block, texel i at row i / 4, column i % 4. DXT1 knows
// the three-colour mode with a transparent black; DXT3 and DXT5 always use
// four colours.
void colour_block(const uint8_t* b, bool dxt1, Rgba out[16]) {
  const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
  Rgba pal[4];
  pal[0] = expand565(c0);
  pal[1] = expand565(c1);
  // The order of the two raw 565 values selects the DXT1 mode, so they are compared before
  // expansion; equal values take the three-colour branch.
  if (!dxt1 || c0 > c1) {
    pal[2] = mix(pal[0], pal[1], 2, 1, 3);
    pal[3] = mix(pal[0], pal[1], 1, 2, 3);
  } else {
    pal[2] = mix(pal[0], pal[1], 1, 1, 2);
    pal[3] = {{0, 0, 0, 0}};
  }
  // Sixteen 2-bit palette indices, texel 0 in the lowest bits, so each of the four bytes holds one
  // row.
  const uint32_t bits = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
  for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

// Each texel has 4 bits, low nibble first; multiplying by 17 spreads 0..15 over 0..255 (8 becomes
// 136). Only alpha is written, so this must run after colour_block, which sets alpha to 255.
void explicit_alpha(const uint8_t* b, Rgba out[16]) {
  for (int i = 0; i < 16; ++i) {
    const int nibble = (b[i / 2] >> (4 * (i & 1))) & 15;
    out[i].c[3] = uint8_t(nibble * 17);
  }
}

void interpolated_alpha(const uint8_t* b, Rgba out[16]) {
  const int a0 = b[0], a1 = b[1];
  uint8_t pal[8];
  pal[0] = uint8_t(a0);
  pal[1] = uint8_t(a1);
  // The endpoint order selects the palette. With a0 = 255 and a1 = 0 there are six steps between
  // them, the first (6 * 255 + 0) / 7 = 218. Otherwise there are four steps, and the last two
  // entries are fixed at 0 and 255.
  if (a0 > a1) {
    for (int k = 2; k < 8; ++k) pal[k] = uint8_t(((8 - k) * a0 + (k - 1) * a1) / 7);
  } else {
    for (int k = 2; k < 6; ++k) pal[k] = uint8_t(((6 - k) * a0 + (k - 1) * a1) / 5);
    pal[6] = 0;
    pal[7] = 255;
  }
  // The 3-bit indices cross byte borders (texel 2 uses bits 6 to 8), so all 48 bits are gathered
  // before any is extracted.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t{b[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) out[i].c[3] = pal[(bits >> (3 * i)) & 7];
}

const DdsFormat* find_format(uint32_t code) {
  for (const DdsFormat& f : kFormats)
    if (f.fourcc == code) return &f;
  return nullptr;
}

}  // namespace

// Decodes one level into out, which must hold stride * height bytes; nothing here checks that.
// Channels may be at most 4, the size of a decoded texel.
void tl_decode_s3tc(int32_t format, std::span<const uint8_t> blocks, int width, int height,
                    int channels, size_t stride, uint8_t* out) {
  const DdsFormat* f = nullptr;
  for (const DdsFormat& k : kFormats)
    if (k.gl_format == format) f = &k;
  if (!f) tl_fail(TX_ERR_UNSUPPORTED, "unknown compressed format");
  const size_t bx = blocks_across(width), by = blocks_across(height);
  // The loops below read blocks without further checks and rely on this one.
  if (blocks.size() < bx * by * f->block_bytes) tl_fail(TX_ERR_TRUNCATED, "compressed level too short");
  Rgba texels[16];
  for (size_t y = 0; y < by; ++y) {
    for (size_t x = 0; x < bx; ++x) {
      const uint8_t* b = blocks.data() + (y * bx + x) * f->block_bytes;
      if (format == TX_FORMAT_DXT1) {
        colour_block(b, true, texels);
      } else {
        // A 16-byte block holds its alpha in the first 8 bytes and its colours in the last 8.
        colour_block(b + 8, false, texels);
        if (format == TX_FORMAT_DXT3)
          explicit_alpha(b, texels);
        else
          interpolated_alpha(b, texels);
      }
      for (size_t ty = 0; ty < 4; ++ty) {
        const size_t py = y * 4 + ty;
        // Blocks at the right and bottom edges may reach past the image. At width 5 the second
        // block supplies only column 4.
        if (py >= size_t(height)) break;
        for (size_t tx = 0; tx < 4; ++tx) {
          const size_t px = x * 4 + tx;
          if (px >= size_t(width)) break;
          // With 3 channels the alpha byte is dropped, so a transparent DXT1 texel comes out as
          // plain black.
          std::memcpy(out + py * stride + px * size_t(channels), texels[ty * 4 + tx].c, size_t(channels));
        }
      }
    }
  }
}

bool tl_is_dds(TlBytes file) {
  return file.data.size() >= 4 && std::memcmp(file.data.data(), "DDS ", 4) == 0;
}

// Validates the header and locates all levels first, then fills the record. Failures throw;
// decode_bytes owns the record through a TlBitmap, so levels already allocated are released.
void tl_decode_dds(TlBytes file, txBitmap& image, const TlOptions& options) {
  if (!tl_is_dds(file)) tl_fail(TX_ERR_FORMAT, "not a DDS file");
  if (file.u32(kOffSize, "DDS header") != kDdsHeaderSize)
    tl_fail(TX_ERR_FORMAT, "DDS header size is not 124");
  const uint32_t width = file.u32(kOffWidth, "DDS header");
  const uint32_t height = file.u32(kOffHeight, "DDS header");
  uint32_t levels = file.u32(kOffMipCount, "DDS header");
  const uint32_t pf_flags = file.u32(kOffPfFlags, "DDS header");
  const uint32_t code = file.u32(kOffFourCC, "DDS header");
  const uint32_t caps2 = file.u32(kOffCaps2, "DDS header");
  // The last field read ends at byte 116, so a file cut off between there and 128 is caught only
  // here.
  file.range(0, kDataStart, 1, "DDS header");

  tl_check_dimensions(width, height, "DDS");
  const DdsFormat* format = (pf_flags & kPfFourCC) ? find_format(code) : nullptr;
  if (!format) tl_fail(TX_ERR_UNSUPPORTED, "DDS pixel format is not DXT1, DXT3 or DXT5");
  if (caps2 & (kCaps2Cubemap | kCaps2Volume)) tl_fail(TX_ERR_UNSUPPORTED, "DDS cube maps and volumes are not supported");

  if (levels == 0) levels = 1;
  if (levels > uint32_t(TX_MAX_LEVELS))
    tl_fail(TX_ERR_SIZE, "DDS has " + std::to_string(levels) + " mip levels, more than 13");
  uint32_t chain = 1;
  // Counts the levels down to 1x1 along the longer side: 256 x 64 halves eight times, so at most 9
  // levels.
  for (uint32_t s = std::max(width, height); s > 1; s /= 2) ++chain;
  if (levels > chain)
    tl_fail(TX_ERR_SIZE, "DDS has " + std::to_string(levels) + " mip levels, more than its size allows");

  // Locate every level inside the file before allocating anything.
  std::span<const uint8_t> data[TX_MAX_LEVELS];
  size_t offset = kDataStart;
  int64_t w = width, h = height;
  for (uint32_t i = 0; i < levels; ++i) {
    // Levels lie back to back, largest first; a 256 x 256 DXT1 level takes 64 * 64 * 8 = 32768
    // bytes.
    const size_t size = blocks_across(w) * blocks_across(h) * format->block_bytes;
    data[i] = file.range(offset, size, 1, "DDS mip level");
    offset += size;
    w = std::max<int64_t>(1, w / 2);
    h = std::max<int64_t>(1, h / 2);
  }

  const bool pass = (format->gl_format == TX_FORMAT_DXT1 && options.dxt1) ||
                    (format->gl_format == TX_FORMAT_DXT3 && options.dxt3) ||
                    (format->gl_format == TX_FORMAT_DXT5 && options.dxt5);
  if (!pass && !options.decode_s3tc)
    tl_fail(TX_ERR_UNSUPPORTED, "DDS format not allowed and decoding is switched off");

  image.SOURCE = TX_SOURCE_DDS;
  image.FOURCC = static_cast<int32_t>(code);
  image.WIDTH = static_cast<int32_t>(width);
  image.HEIGHT = static_cast<int32_t>(height);
  image.MIPMAP = static_cast<int32_t>(levels);
  image.BPP = format->channels * 8;
  if (pass) {
    image.TYP = TX_TYPE_COMPRESSED;
    image.SUBTYPE = format->gl_format;
  } else {
    image.TYP = TX_TYPE_RGB;
    image.SUBTYPE = format->channels == 4 ? 1 : 0;
  }

  // The locating loop left w and h at the size after the last level, so they restart from level 0.
  w = width;
  h = height;
  for (uint32_t i = 0; i < levels; ++i) {
    if (pass) {
      // The span points into the caller's file buffer, which txLoad frees on return, so the blocks
      // must be copied.
      uint8_t* out = tl_alloc_level(image, int(i), data[i].size());
      std::memcpy(out, data[i].data(), data[i].size());
    } else {
      const size_t stride = tl_stride(w, format->channels);
      uint8_t* out = tl_alloc_level(image, int(i), stride * size_t(h));
      tl_decode_s3tc(format->gl_format, data[i], int(w), int(h), format->channels, stride, out);
    }
    w = std::max<int64_t>(1, w / 2);
    h = std::max<int64_t>(1, h / 2);
  }
}
