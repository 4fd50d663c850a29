// Canvas drawing, noise, TrueType text and image writers of the content
// generator. See forge_image.h.
#include "forge_image.h"

#include "InputFile.h"

#include <stb/stb_image_write.h>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Draws into a float RGBA canvas in memory and turns the result into 8-bit image files. Hashed
// lattice values feed the smooth noise, which the fractal sum layers octave by octave. Discs,
// lines and text work out a coverage per pixel and pass it to one blend routine, while the glow
// goes through an additive one; both drop pixels outside the canvas, so shapes may overhang its
// edges. Text needs a loaded font, whose raw bytes and parsed state must stay together. Channels
// may rise above 1 while drawing and are clamped when the writers convert them to bytes.
uint32_t forge_hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^ static_cast<uint32_t>(y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

float forge_lattice(int32_t x, int32_t y, uint32_t seed, int period) {
  if (period > 0) {
    // The second modulo wraps negative coordinates as well: with period 4, x = -1 gives -1, then
    // 3, the same corner as x = 3.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
  }
  // Only the top 24 bits are kept, because a float holds them exactly and the quotient stays below
  // 1; a full 32-bit value could round up to 1.
  return static_cast<float>(forge_hash(x, y, seed) >> 8) / 16777216.0f;
}

// The slope is zero at 0 and 1, so neighbouring noise cells meet without a visible crease. For
// example, 0.25 becomes 0.0625 * 2.5 = 0.15625.
float forge_smooth(float t) { return t * t * (3.0f - 2.0f * t); }

float forge_clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Valid only for a font that ForgeLoadFont has filled, since the bytes are read as the struct that
// stbtt_InitFont wrote there.
const stbtt_fontinfo* forge_info(const ForgeFont& font) {
  return reinterpret_cast<const stbtt_fontinfo*>(font.info.data());
}

// Packs the pixels without row padding, as the writers expect. With 3 channels alpha is dropped,
// not multiplied in. Clamping comes before the cast because glows can push a channel past 1, which
// would not fit a byte; 0.5 becomes 127.5 and rounds to 128.
std::vector<unsigned char> forge_bytes(const ForgeCanvas& c, int channels) {
  std::vector<unsigned char> out(static_cast<size_t>(c.w) * c.h * channels);
  for (size_t i = 0; i < c.px.size(); ++i) {
    const ForgeColor& p = c.px[i];
    const float v[4] = {p.r, p.g, p.b, p.a};
    for (int k = 0; k < channels; ++k)
      out[i * channels + k] = static_cast<unsigned char>(std::lround(forge_clamp01(v[k]) * 255.0f));
  }
  return out;
}

}  // namespace

float ForgeNoise(float x, float y, uint32_t seed, int period) {
  // Floor, not truncation, keeps the fraction in 0..1 for negative input: x = -0.25 lies in cell
  // -1 at 0.75.
  const float fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const float tx = forge_smooth(x - fx), ty = forge_smooth(y - fy);
  const float a = forge_lattice(ix, iy, seed, period), b = forge_lattice(ix + 1, iy, seed, period);
  const float c = forge_lattice(ix, iy + 1, seed, period), d = forge_lattice(ix + 1, iy + 1, seed, period);
  // Blends along x on the upper and lower cell edges, then between those two results along y.
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Each octave doubles the frequency and halves the weight, with its own seed so that the layers do
// not line up. Dividing by the summed weights, 0.875 for three octaves, keeps the result in 0..1.
// At least one octave is needed, as the sum of weights is the divisor.
float ForgeFbm(float x, float y, uint32_t seed, int octaves, int period) {
  float sum = 0.0f, amp = 0.5f, norm = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ForgeNoise(x, y, seed + static_cast<uint32_t>(o) * 101u, period);
    norm += amp;
    x *= 2.0f;
    y *= 2.0f;
    // The period grows with the coordinates, so every octave repeats over the same input span: 4
    // cells at first, then 8 cells of half the size.
    if (period > 0) period *= 2;
    amp *= 0.5f;
  }
  return sum / norm;
}

void ForgeFill(ForgeCanvas& c, ForgeColor color) { std::fill(c.px.begin(), c.px.end(), color); }

void ForgeBlend(ForgeCanvas& c, int x, int y, ForgeColor color, float cover) {
  if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  const float a = forge_clamp01(color.a * cover);
  ForgeColor& p = c.at(x, y);
  // The colour mix ignores the alpha already in the canvas, so the fill colour shows through soft
  // edges even where it was transparent.
  p.r = p.r * (1.0f - a) + color.r * a;
  p.g = p.g * (1.0f - a) + color.g * a;
  p.b = p.b * (1.0f - a) + color.b * a;
  // Alpha builds up towards 1: 0.5 drawn over 0.5 gives 0.75.
  p.a = p.a + a * (1.0f - p.a);
}

// Sums are not clamped here, so overlapping glows keep their excess brightness for a later blur or
// blend.
void ForgeAdd(ForgeCanvas& c, int x, int y, ForgeColor color, float amount) {
  if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  ForgeColor& p = c.at(x, y);
  p.r += color.r * amount;
  p.g += color.g * amount;
  p.b += color.b * amount;
}

void ForgeDisc(ForgeCanvas& c, float cx, float cy, float radius, ForgeColor color) {
  // One pixel of margin on each side leaves room for the soft rim.
  const int x0 = static_cast<int>(std::floor(cx - radius - 1)), x1 = static_cast<int>(std::ceil(cx + radius + 1));
  const int y0 = static_cast<int>(std::floor(cy - radius - 1)), y1 = static_cast<int>(std::ceil(cy + radius + 1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // Distance is taken from the pixel centre, and coverage falls over one pixel across the rim:
      // for radius 10 it is 1 at 9.5, 0.5 at 10 and 0 at 10.5.
      const float cover = forge_clamp01(radius - d + 0.5f);
      if (cover > 0.0f) ForgeBlend(c, x, y, color, cover);
    }
}

void ForgeLine(ForgeCanvas& c, float x0, float y0, float x1, float y1, float width, ForgeColor color) {
  const float half = width * 0.5f;
  const int bx0 = static_cast<int>(std::floor(std::min(x0, x1) - half - 1));
  const int bx1 = static_cast<int>(std::ceil(std::max(x0, x1) + half + 1));
  const int by0 = static_cast<int>(std::floor(std::min(y0, y1) - half - 1));
  const int by1 = static_cast<int>(std::ceil(std::max(y0, y1) + half + 1));
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  for (int y = std::max(by0, 0); y <= std::min(by1, c.h - 1); ++y)
    for (int x = std::max(bx0, 0); x <= std::min(bx1, c.w - 1); ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      // Projects the pixel centre onto the line as a fraction of its length. A line of zero length
      // uses its start point and so draws a dot.
      float t = len2 > 0.0f ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0f;
      // Holding the fraction in 0..1 measures pixels beyond an end from that end, which rounds the
      // caps.
      t = forge_clamp01(t);
      const float d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
      const float cover = forge_clamp01(half - d + 0.5f);
      if (cover > 0.0f) ForgeBlend(c, x, y, color, cover);
    }
}

void ForgeGlow(ForgeCanvas& c, float cx, float cy, float radius, ForgeColor color, float exponent) {
  const int x0 = std::max(0, static_cast<int>(cx - radius)), x1 = std::min(c.w - 1, static_cast<int>(cx + radius));
  const int y0 = std::max(0, static_cast<int>(cy - radius)), y1 = std::min(c.h - 1, static_cast<int>(cy + radius));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy) / radius;
      // The test also keeps the base of the power positive. With exponent 2, a pixel at half the
      // radius receives a quarter of the colour.
      if (d < 1.0f) ForgeAdd(c, x, y, color, std::pow(1.0f - d, exponent));
    }
}

void ForgeBlur(ForgeCanvas& c, int radius, int passes) {
  if (radius <= 0) return;
  std::vector<ForgeColor> tmp(c.px.size());
  const float norm = 1.0f / static_cast<float>(2 * radius + 1);
  for (int pass = 0; pass < passes; ++pass) {
    for (int axis = 0; axis < 2; ++axis) {
      const int n = axis == 0 ? c.w : c.h, lines = axis == 0 ? c.h : c.w;
      for (int l = 0; l < lines; ++l) {
        auto idx = [&](int i) {
          // Positions past an end reuse the edge pixel, so borders do not darken.
          i = std::clamp(i, 0, n - 1);
          return axis == 0 ? static_cast<size_t>(l) * c.w + i : static_cast<size_t>(i) * c.w + l;
        };
        ForgeColor acc{0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
          const ForgeColor& p = c.px[idx(i)];
          acc.r += p.r, acc.g += p.g, acc.b += p.b, acc.a += p.a;
        }
        for (int i = 0; i < n; ++i) {
          // Results go to a second buffer because the sliding window still needs the unblurred
          // pixels behind it.
          tmp[idx(i)] = {acc.r * norm, acc.g * norm, acc.b * norm, acc.a * norm};
          const ForgeColor& in = c.px[idx(i + radius + 1)];
          const ForgeColor& out = c.px[idx(i - radius)];
          acc.r += in.r - out.r, acc.g += in.g - out.g, acc.b += in.b - out.b, acc.a += in.a - out.a;
        }
      }
      // The next axis or pass now reads what this one wrote.
      c.px.swap(tmp);
    }
  }
}

ForgeFont ForgeLoadFont(const fs::path& file) {
  // The handle closes itself on every way out, including the throws below.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(SYS_OpenInputFile(file.string()), std::fclose);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || !in) throw std::runtime_error("cannot open font " + file.string());
  ForgeFont font;
  font.data.resize(size);
  if (std::fread(font.data.data(), 1, size, in.get()) != size)
    throw std::runtime_error("cannot read font " + file.string());
  font.info.resize(sizeof(stbtt_fontinfo));
  auto* info = reinterpret_cast<stbtt_fontinfo*>(font.info.data());
  const int offset = stbtt_GetFontOffsetForIndex(font.data.data(), 0);
  if (font.data.size() < 12 || offset < 0 || !stbtt_InitFont(info, font.data.data(), offset))
    throw std::runtime_error("not a TrueType font: " + file.string());
  // The parsed info points into the bytes of data. Moving a font keeps that buffer in place, but a
  // copy's info would still point at the original's bytes.
  return font;
}

// Takes each byte as one code point, so multi-byte UTF-8 letters are not recognised. Kerning is
// added between pairs, not after the last letter.
float ForgeTextWidth(const ForgeFont& font, std::string_view text, float size) {
  const stbtt_fontinfo* info = forge_info(font);
  const float scale = stbtt_ScaleForPixelHeight(info, size);
  float width = 0.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    int advance = 0, lsb = 0;
    const int ch = static_cast<unsigned char>(text[i]);
    stbtt_GetCodepointHMetrics(info, ch, &advance, &lsb);
    width += static_cast<float>(advance) * scale;
    if (i + 1 < text.size())
      width += static_cast<float>(stbtt_GetCodepointKernAdvance(info, ch, static_cast<unsigned char>(text[i + 1]))) * scale;
  }
  return width;
}

void ForgeText(ForgeCanvas& c, const ForgeFont& font, std::string_view text, float cx, float baseline, float size,
               ForgeColor color, float tracking) {
  const stbtt_fontinfo* info = forge_info(font);
  const float scale = stbtt_ScaleForPixelHeight(info, size);
  // Tracking counts the gaps, so three letters get two. The empty case is split off because size()
  // - 1 would wrap around.
  const float total = ForgeTextWidth(font, text, size) + tracking * static_cast<float>(text.empty() ? 0 : text.size() - 1);
  float pen = cx - total * 0.5f;
  for (size_t i = 0; i < text.size(); ++i) {
    const int ch = static_cast<unsigned char>(text[i]);
    // The fraction of the pen position goes to the rasteriser and the whole part places the
    // bitmap, so letter spacing is not rounded to pixels.
    const float frac = pen - std::floor(pen);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* bitmap = stbtt_GetCodepointBitmapSubpixel(info, scale, scale, frac, 0.0f, ch, &w, &h, &xoff, &yoff);
    const int ox = static_cast<int>(std::floor(pen)) + xoff;
    const int oy = static_cast<int>(std::lround(baseline)) + yoff;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float cover = static_cast<float>(bitmap[y * w + x]) / 255.0f;
        if (cover > 0.0f) ForgeBlend(c, ox + x, oy + y, color, cover);
      }
    stbtt_FreeBitmap(bitmap, nullptr);
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(info, ch, &advance, &lsb);
    // The pen must advance by the same sums as ForgeTextWidth, or the text would no longer be
    // centred on cx.
    pen += static_cast<float>(advance) * scale + tracking;
    if (i + 1 < text.size())
      pen += static_cast<float>(stbtt_GetCodepointKernAdvance(info, ch, static_cast<unsigned char>(text[i + 1]))) * scale;
  }
}

void ForgeWriteTga(const ForgeCanvas& c, const fs::path& file, bool alpha) {
  const int channels = alpha ? 4 : 3;
  const std::vector<unsigned char> bytes = forge_bytes(c, channels);
  // This is a global switch of the library, which compresses by default, so it is set before each
  // write.
  stbi_write_tga_with_rle = 0;
  if (!stbi_write_tga(file.c_str(), c.w, c.h, channels, bytes.data()))
    throw std::runtime_error("cannot write " + file.string());
}

void ForgeWriteJpg(const ForgeCanvas& c, const fs::path& file) {
  const std::vector<unsigned char> bytes = forge_bytes(c, 3);
  if (!stbi_write_jpg(file.c_str(), c.w, c.h, 3, bytes.data(), 92))
    throw std::runtime_error("cannot write " + file.string());
}

void ForgeWritePng(const ForgeCanvas& c, const fs::path& file) {
  const std::vector<unsigned char> bytes = forge_bytes(c, 4);
  // The last argument is the row stride in bytes: four per pixel, with no padding.
  if (!stbi_write_png(file.c_str(), c.w, c.h, 4, bytes.data(), c.w * 4))
    throw std::runtime_error("cannot write " + file.string());
}
