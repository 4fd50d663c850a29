// The application icon: a rounded dark square holding a star field, a lit
// sphere with its glow and the name underneath. Drawn at any size from the
// same proportions; seeded, so the file is the same on every run.
#include "forge.h"

#include <algorithm>
#include <cmath>

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Signed distance from (x, y) to a square of half side `half` centred on
// (c, c) with corners rounded by `radius`: negative inside.
float rounded_square(float x, float y, float c, float half, float radius) {
  const float qx = std::abs(x - c) - (half - radius), qy = std::abs(y - c) - (half - radius);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

}  // namespace

void ForgeWriteIcon(const std::filesystem::path& file, const ForgeFont& font, int size) {
  const float s = static_cast<float>(size);
  ForgeCanvas c(size, size);

  // Background: a night-blue gradient with faint violet clouds.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / s, v = (static_cast<float>(y) + 0.5f) / s;
      const float cloud = std::pow(ForgeFbm(u * 4.0f, v * 4.0f, 91, 5), 2.0f);
      c.at(x, y) = {0.03f + 0.20f * cloud, 0.03f + 0.05f * cloud + 0.05f * v, 0.10f + 0.22f * cloud + 0.08f * v, 1};
    }
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < size / 2; ++i) {
    const float x = next() * s, y = next() * s, b = next() * next();
    ForgeAdd(c, static_cast<int>(x), static_cast<int>(y), {b, b, b * 1.1f, 0}, 1.0f);
  }

  // The sphere: diffuse and specular light from the upper left, a rim of
  // teal from behind, and an orange glow around it.
  const float cx = 0.5f * s, cy = 0.42f * s, r = 0.25f * s;
  ForgeGlow(c, cx, cy, r * 1.8f, {1.0f, 0.45f, 0.12f, 0}, 2.0f);
  const float lx = -0.5f, ly = -0.6f, lz = 0.62f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - cx) / r, dy = (static_cast<float>(y) + 0.5f - cy) / r;
      const float d2 = dx * dx + dy * dy;
      const float cover = clamp01((1.0f - std::sqrt(d2)) * r + 0.5f);
      if (cover <= 0.0f) continue;
      const float nz = std::sqrt(std::max(0.0f, 1.0f - d2));
      const float n_dot_l = dx * lx + dy * ly + nz * lz;
      const float diffuse = std::max(0.0f, n_dot_l);
      // The reflected light's component towards the viewer (0, 0, 1).
      const float specular = std::pow(std::max(0.0f, 2.0f * n_dot_l * nz - lz), 40.0f);
      const float rim = std::pow(1.0f - nz, 3.0f);
      const ForgeColor p{0.08f + 0.95f * diffuse + specular + 0.10f * rim, 0.05f + 0.42f * diffuse + specular + 0.55f * rim,
                         0.04f + 0.18f * diffuse + specular + 0.60f * rim, 1};
      ForgeBlend(c, x, y, p, cover);
    }

  // The name, with a soft shadow.
  const float baseline = 0.90f * s, text_size = 0.25f * s;
  ForgeCanvas shadow(size, size);
  ForgeFill(shadow, {0, 0, 0, 0});
  ForgeText(shadow, font, "qel", 0.5f * s, baseline, text_size, {0, 0, 0, 1}, 0.01f * s);
  ForgeBlur(shadow, std::max(1, size / 64), 2);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) ForgeBlend(c, x, y, {0, 0, 0, 1}, 0.8f * shadow.at(x, y).a);
  ForgeText(c, font, "qel", 0.5f * s, baseline, text_size, {0.95f, 0.93f, 1.0f, 1}, 0.01f * s);

  // Cut out the rounded square; outside it the icon is transparent.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float d = rounded_square(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0.5f * s,
                                     0.46f * s, 0.16f * s);
      c.at(x, y).a = clamp01(0.5f - d);
    }
  ForgeWritePng(c, file);
}
