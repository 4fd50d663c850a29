// Images for the content generator: a float RGBA canvas with the few
// drawing operations the show's textures need (noise, gradients, discs,
// lines, text from a TrueType font), and writers for ".tga", ".jpg" and ".png".
//
//   ForgeCanvas c(256, 256);
//   ForgeFill(c, {0, 0, 0, 1});
//   ForgeText(c, font, "qel", 128, 140, 96, {1, 1, 1, 1});
//   ForgeWriteTga(c, dir / "logo.tga", true);
//
// Channels are 0..1 floats; writers clamp and round. Row 0 is the top row,
// as the texture loader hands images to GL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ForgeColor {
  float r, g, b, a;
};

struct ForgeCanvas {
  int w = 0, h = 0;
  std::vector<ForgeColor> px;
  ForgeCanvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height) {}
  ForgeColor& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  const ForgeColor& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// Deterministic value noise and fractal sum, in 0..1; `period` tiles the
// noise on a lattice of that many cells (0 for no tiling).
float ForgeNoise(float x, float y, uint32_t seed, int period = 0);
float ForgeFbm(float x, float y, uint32_t seed, int octaves, int period = 0);

void ForgeFill(ForgeCanvas& c, ForgeColor color);
// Source-over blend of colour with coverage `cover` (0..1) at one pixel.
void ForgeBlend(ForgeCanvas& c, int x, int y, ForgeColor color, float cover);
// Adds colour scaled by `amount` (alpha untouched).
void ForgeAdd(ForgeCanvas& c, int x, int y, ForgeColor color, float amount);
// Anti-aliased filled disc, blended over.
void ForgeDisc(ForgeCanvas& c, float cx, float cy, float radius, ForgeColor color);
// Anti-aliased line of the given width, blended over.
void ForgeLine(ForgeCanvas& c, float x0, float y0, float x1, float y1, float width, ForgeColor color);
// Soft radial glow added to the picture: amount falls from 1 at the centre
// to 0 at `radius` with the given exponent.
void ForgeGlow(ForgeCanvas& c, float cx, float cy, float radius, ForgeColor color, float exponent);
// Separable box blur of all four channels, `radius` pixels, `passes` times.
void ForgeBlur(ForgeCanvas& c, int radius, int passes);

// A TrueType font held in memory.
struct ForgeFont {
  std::vector<unsigned char> data;
  std::vector<unsigned char> info;  // stbtt_fontinfo storage
};
// Throws std::runtime_error naming the file when it cannot be read or parsed.
ForgeFont ForgeLoadFont(const std::filesystem::path& file);
// Width in pixels of `text` at pixel height `size`.
float ForgeTextWidth(const ForgeFont& font, std::string_view text, float size);
// Draws `text` centred on cx with its baseline at `baseline`; `tracking`
// adds pixels between letters. Coverage is blended over with `color`.
void ForgeText(ForgeCanvas& c, const ForgeFont& font, std::string_view text, float cx, float baseline,
               float size, ForgeColor color, float tracking = 0.0f);

// Writers: throw std::runtime_error naming the file on failure. TGA as
// 24-bit (alpha dropped) or 32-bit RGBA, uncompressed; JPEG at quality 92;
// PNG as 32-bit RGBA.
void ForgeWriteTga(const ForgeCanvas& c, const std::filesystem::path& file, bool alpha);
void ForgeWriteJpg(const ForgeCanvas& c, const std::filesystem::path& file);
void ForgeWritePng(const ForgeCanvas& c, const std::filesystem::path& file);
