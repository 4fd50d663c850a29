// Small image files made by code for the texture loader's tests and for the
// seed corpus of its fuzz target (fuzz/tl/make_corpus.cpp): PNG, BMP, TGA and
// baseline JPEG through stb_image_write, progressive JPEG through libjpeg, and
// TGA (plain and RLE, either origin), BMP (top-down) and DDS (DXT1/3/5 with
// mip levels) from bytes written here.
//
// Users compile stb_image_write's implementation once elsewhere (the tools'
// qel_stb_write library) and link libjpeg and zlib.
#pragma once

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace tlfix {

using Bytes = std::vector<uint8_t>;

// Tightly packed pixels, top row first, `comp` channels.
struct Pixels {
  int width = 0, height = 0, comp = 0;
  Bytes data;
  const uint8_t* at(int x, int y) const { return &data[(size_t(y) * width + x) * comp]; }
};

// A pattern where every pixel and channel differs, so that a flipped, shifted
// or mis-padded row shows.
inline Pixels Pattern(int width, int height, int comp) {
  Pixels p{width, height, comp, Bytes(size_t(width) * height * comp)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* d = &p.data[(size_t(y) * width + x) * comp];
      const uint8_t v[4] = {uint8_t(10 + 40 * x), uint8_t(20 + 60 * y), uint8_t(200 - 7 * x - 11 * y),
                            uint8_t(60 + 30 * y + 5 * x)};
      for (int c = 0; c < comp; ++c) d[c] = v[c];
    }
  return p;
}

// Four flat quadrants (red, green, blue, white from the top left, clockwise
// to the bottom left), for lossy JPEG: colours stay near their value.
inline Pixels Quadrants(int width, int height) {
  Pixels p{width, height, 3, Bytes(size_t(width) * height * 3)};
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 255}, {0, 0, 255}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int q = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
      for (int c = 0; c < 3; ++c) p.data[(size_t(y) * width + x) * 3 + c] = colours[q][c];
    }
  return p;
}

inline void AppendTo(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

inline Bytes StbPng(const Pixels& p) {
  Bytes out;
  stbi_write_png_to_func(AppendTo, &out, p.width, p.height, p.comp, p.data.data(), p.width * p.comp);
  return out;
}
// An RGB PNG with a tRNS chunk: pixels of colour `key` are transparent.
inline Bytes PngWithColourKey(const Pixels& p, const uint8_t key[3]) {
  Bytes png = StbPng(p);
  Bytes chunk = {0, 0, 0, 6, 't', 'R', 'N', 'S', 0, key[0], 0, key[1], 0, key[2]};
  const uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
  for (int i = 3; i >= 0; --i) chunk.push_back(uint8_t(crc >> (8 * i)));
  const size_t after_ihdr = 8 + 8 + 13 + 4;
  png.insert(png.begin() + long(after_ihdr), chunk.begin(), chunk.end());
  return png;
}

inline Bytes StbBmp(const Pixels& p) {
  Bytes out;
  stbi_write_bmp_to_func(AppendTo, &out, p.width, p.height, p.comp, p.data.data());
  return out;
}
// stb_image_write writes run-length encoded TGA unless told otherwise.
inline Bytes StbTga(const Pixels& p, bool rle) {
  Bytes out;
  stbi_write_tga_with_rle = rle ? 1 : 0;
  stbi_write_tga_to_func(AppendTo, &out, p.width, p.height, p.comp, p.data.data());
  stbi_write_tga_with_rle = 1;
  return out;
}
inline Bytes StbJpeg(const Pixels& p, int quality = 95) {
  Bytes out;
  stbi_write_jpg_to_func(AppendTo, &out, p.width, p.height, p.comp, p.data.data(), quality);
  return out;
}

// Progressive JPEG (SOF2) of an RGB image through libjpeg.
inline Bytes ProgressiveJpeg(const Pixels& p, int quality = 95) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = JDIMENSION(p.width);
  cinfo.image_height = JDIMENSION(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c)  // no chroma subsampling: sharp colour edges
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(p.at(0, int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// TGA of 24 or 32 bit RGB(A) pixels, or 8-bit grey, with the rows stored
// from the top (descriptor bit 5) or from the bottom, plain or RLE.
inline Bytes Tga(const Pixels& p, bool top_origin, bool rle) {
  Bytes b;
  const bool grey = p.comp == 1;
  b.push_back(0);                                    // id length
  b.push_back(0);                                    // no colour map
  b.push_back(uint8_t((grey ? 3 : 2) + (rle ? 8 : 0)));
  for (int i = 0; i < 5; ++i) b.push_back(0);        // colour map spec
  Put16(b, 0);                                       // x origin
  Put16(b, 0);                                       // y origin
  Put16(b, unsigned(p.width));
  Put16(b, unsigned(p.height));
  b.push_back(uint8_t(p.comp * 8));
  b.push_back(uint8_t((top_origin ? 0x20 : 0) | (p.comp == 4 ? 8 : 0)));
  // Pixels in file order, BGR(A).
  std::vector<Bytes> order;
  for (int r = 0; r < p.height; ++r) {
    const int y = top_origin ? r : p.height - 1 - r;
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* s = p.at(x, y);
      Bytes px(s, s + p.comp);
      if (p.comp >= 3) std::swap(px[0], px[2]);
      order.push_back(px);
    }
  }
  if (!rle) {
    for (const Bytes& px : order) b.insert(b.end(), px.begin(), px.end());
    return b;
  }
  // Run packets for repeated pixels, raw packets otherwise; packets may
  // cross rows, as the format allows.
  size_t i = 0;
  while (i < order.size()) {
    size_t run = 1;
    while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
    if (run >= 2) {
      b.push_back(uint8_t(0x80 | (run - 1)));
      b.insert(b.end(), order[i].begin(), order[i].end());
      i += run;
      continue;
    }
    size_t raw = 1;
    while (i + raw < order.size() && raw < 128 &&
           !(i + raw + 1 < order.size() && order[i + raw] == order[i + raw + 1]))
      ++raw;
    b.push_back(uint8_t(raw - 1));
    for (size_t k = 0; k < raw; ++k) b.insert(b.end(), order[i + k].begin(), order[i + k].end());
    i += raw;
  }
  return b;
}

// 24-bit BMP with a negative height: rows stored top row first.
inline Bytes BmpTopDown(const Pixels& p) {
  const uint32_t row = (uint32_t(p.width) * 3 + 3) & ~3u;
  Bytes b = {'B', 'M'};
  Put32(b, 54 + row * uint32_t(p.height));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(p.width));
  Put32(b, uint32_t(-p.height));
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* s = p.at(x, y);
      b.insert(b.end(), {s[2], s[1], s[0]});
    }
    b.resize(b.size() + (row - uint32_t(p.width) * 3), 0);
  }
  return b;
}

// DXT blocks. Colours are RGB565; `indices` holds 2 bits per texel, texel 0
// (top left) in the lowest bits, rows of 4.
inline uint16_t Rgb565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

inline Bytes ColourBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
  Bytes b;
  Put16(b, c0);
  Put16(b, c1);
  Put32(b, indices);
  return b;
}
// DXT3 alpha: 4 bits per texel, texel 0 in the low nibble of byte 0.
inline Bytes ExplicitAlphaBlock(const uint8_t nibbles[16]) {
  Bytes b(8, 0);
  for (int i = 0; i < 16; ++i) b[size_t(i / 2)] |= uint8_t((nibbles[i] & 15) << (4 * (i & 1)));
  return b;
}
// DXT5 alpha: two end points and 3 bits per texel.
inline Bytes InterpolatedAlphaBlock(uint8_t a0, uint8_t a1, const uint8_t codes[16]) {
  Bytes b = {a0, a1};
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint64_t(codes[i] & 7) << (3 * i);
  for (int i = 0; i < 6; ++i) b.push_back(uint8_t(bits >> (8 * i)));
  return b;
}

enum class Dxt { DXT1, DXT3, DXT5 };
inline size_t DxtBlockBytes(Dxt f) { return f == Dxt::DXT1 ? 8 : 16; }
inline uint32_t DxtFourCC(Dxt f) {
  const char* s = f == Dxt::DXT1 ? "DXT1" : f == Dxt::DXT3 ? "DXT3" : "DXT5";
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The 128-byte DDS header of an S3TC image with `levels` mip levels.
inline Bytes DdsHeader(Dxt f, uint32_t width, uint32_t height, uint32_t levels) {
  Bytes b = {'D', 'D', 'S', ' '};
  Put32(b, 124);                                        // size
  Put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (levels > 1 ? 0x20000 : 0));
  Put32(b, height);
  Put32(b, width);
  Put32(b, 0);                                          // linear size
  Put32(b, 0);                                          // depth
  Put32(b, levels);
  for (int i = 0; i < 11; ++i) Put32(b, 0);             // reserved
  Put32(b, 32);                                         // pixel format size
  Put32(b, 0x4);                                        // FOURCC
  Put32(b, DxtFourCC(f));
  for (int i = 0; i < 5; ++i) Put32(b, 0);              // bit count, masks
  Put32(b, 0x1000 | (levels > 1 ? 0x400008 : 0));       // caps
  for (int i = 0; i < 4; ++i) Put32(b, 0);              // caps2..4, reserved
  return b;
}

// A DDS file whose blocks come from block(level, bx, by).
inline Bytes Dds(Dxt f, uint32_t width, uint32_t height, uint32_t levels,
                 const std::function<Bytes(int, int, int)>& block) {
  Bytes b = DdsHeader(f, width, height, levels);
  uint32_t w = width, h = height;
  for (uint32_t i = 0; i < levels; ++i) {
    const uint32_t bx = std::max(1u, (w + 3) / 4), by = std::max(1u, (h + 3) / 4);
    for (uint32_t y = 0; y < by; ++y)
      for (uint32_t x = 0; x < bx; ++x) {
        Bytes blk = block(int(i), int(x), int(y));
        blk.resize(DxtBlockBytes(f), 0);
        b.insert(b.end(), blk.begin(), blk.end());
      }
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return b;
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace tlfix
