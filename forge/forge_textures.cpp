// Every texture of the show, drawn by code: overlay backgrounds, glows and
// text (DejaVu through stb_truetype), and the scene materials (metal, skins,
// ground, the environment map, the particle sprite). All drawing is seeded,
// so the files are the same on every run.
#include "forge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace fs = std::filesystem;

namespace {

constexpr float PI = std::numbers::pi_v<float>;

struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed * 747796405u + 2891336453u) {}
  float next() {  // 0..1
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};

float mixf(float a, float b, float t) { return a + (b - a) * t; }
ForgeColor mixc(ForgeColor a, ForgeColor b, float t) {
  return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t), mixf(a.a, b.a, t)};
}
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Per-pixel fill: f(u, v) with u, v in 0..1 (v = 0 at the top row).
void shade(ForgeCanvas& c, const std::function<ForgeColor(float, float)>& f) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      c.at(x, y) = f((static_cast<float>(x) + 0.5f) / static_cast<float>(c.w),
                     (static_cast<float>(y) + 0.5f) / static_cast<float>(c.h));
}

void stars(ForgeCanvas& c, uint32_t seed, int count, float max_bright) {
  Rng r(seed);
  for (int i = 0; i < count; ++i) {
    const float x = r.next() * static_cast<float>(c.w), y = r.next() * static_cast<float>(c.h);
    const float b = max_bright * r.next() * r.next();
    const float tint = r.next();
    const ForgeColor col{b * (0.8f + 0.2f * tint), b * 0.9f, b * (1.0f - 0.2f * tint), 1};
    ForgeAdd(c, static_cast<int>(x), static_cast<int>(y), col, 1.0f);
    if (b > 0.5f * max_bright) ForgeGlow(c, x, y, 3.0f + 4.0f * b, col, 2.0f);
  }
}

// Nebula clouds: two coloured fractal layers over a dark base.
void nebula(ForgeCanvas& c, uint32_t seed, ForgeColor base, ForgeColor a, ForgeColor b, float scale) {
  const float aspect = static_cast<float>(c.w) / static_cast<float>(c.h);
  shade(c, [&](float u, float v) {
    const float n1 = ForgeFbm(u * scale * aspect, v * scale, seed, 6);
    const float n2 = ForgeFbm(u * scale * aspect + 17.0f, v * scale + 5.0f, seed + 7, 6);
    const float k1 = smoothstep(0.45f, 0.8f, n1), k2 = smoothstep(0.5f, 0.85f, n2);
    ForgeColor p = base;
    p.r += a.r * k1 + b.r * k2;
    p.g += a.g * k1 + b.g * k2;
    p.b += a.b * k1 + b.b * k2;
    p.a = 1;
    return p;
  });
}

void text_texture(const fs::path& dir, const std::string& name, const ForgeFont& font, const std::string& text,
                  int w, int h, float size, float tracking = 0.0f) {
  ForgeCanvas c(w, h);
  ForgeFill(c, {1, 1, 1, 0});
  // A soft halo under the letters, then the letters.
  ForgeCanvas halo(w, h);
  ForgeFill(halo, {1, 1, 1, 0});
  const float baseline = static_cast<float>(h) * 0.5f + size * 0.26f;
  ForgeText(halo, font, text, static_cast<float>(w) * 0.5f, baseline, size, {1, 1, 1, 1}, tracking);
  ForgeBlur(halo, std::max(2, static_cast<int>(size / 14.0f)), 2);
  for (size_t i = 0; i < c.px.size(); ++i) c.px[i].a = halo.px[i].a * 0.45f;
  ForgeText(c, font, text, static_cast<float>(w) * 0.5f, baseline, size, {1, 1, 1, 1}, tracking);
  ForgeWriteTga(c, dir / name, true);
}

// ---- shaders: one colour per texture coordinate -------------------------------------

// voxels: night blue with a glowing horizon
ForgeColor night_sky(float u, float v) {
  const float horizon = std::exp(-std::pow((v - 0.62f) * 6.0f, 2.0f));
  const float n = ForgeFbm(u * 8.0f, v * 4.0f, 31, 4);
  return ForgeColor{0.02f + 0.25f * horizon, 0.03f + 0.12f * horizon + 0.03f * n,
                    0.08f + 0.3f * horizon + 0.05f * n * (1.0f - v), 1};
}

// squid: deep water with light from above
ForgeColor deep_water(float u, float v) {
  float rays = 0.0f;
  for (int k = 0; k < 5; ++k) {
    const float cx = 0.15f + 0.18f * static_cast<float>(k) + 0.25f * v * (static_cast<float>(k % 2) - 0.5f);
    rays += std::exp(-std::pow((u - cx) * 18.0f, 2.0f)) * (1.0f - v);
  }
  const float n = ForgeFbm(u * 6.0f, v * 3.0f, 41, 5);
  const float depth = 1.0f - v;
  return ForgeColor{0.0f + 0.05f * rays, 0.06f + 0.22f * depth * depth + 0.12f * rays + 0.04f * n,
                    0.14f + 0.4f * depth * depth + 0.15f * rays + 0.05f * n, 1};
}

// dino: dusk sky and a line of hills
ForgeColor dusk_sky(float u, float v) {
  const ForgeColor top{0.12f, 0.05f, 0.25f, 1}, mid{0.85f, 0.35f, 0.2f, 1}, low{1.0f, 0.75f, 0.35f, 1};
  ForgeColor p = v < 0.55f ? mixc(top, mid, v / 0.55f) : mixc(mid, low, (v - 0.55f) / 0.45f);
  const float clouds = smoothstep(0.55f, 0.8f, ForgeFbm(u * 5.0f, v * 14.0f, 51, 5));
  p = mixc(p, ForgeColor{0.5f, 0.2f, 0.3f, 1}, clouds * 0.5f * (1.0f - v));
  const float hill = 0.8f + 0.06f * std::sin(u * 9.0f) + 0.04f * ForgeFbm(u * 12.0f, 0.5f, 52, 4);
  if (v > hill) p = ForgeColor{0.1f, 0.04f, 0.08f, 1};
  return p;
}

// vignette: transparent centre, black edges
ForgeColor vignette(float u, float v) {
  const float d = std::hypot((u - 0.5f) * 2.0f, (v - 0.5f) * 2.0f);
  return ForgeColor{0, 0, 0, smoothstep(0.55f, 1.45f, d)};
}

// additive horizontal streak
ForgeColor streak_sprite(float u, float v) {
  const float across = std::exp(-std::pow((v - 0.5f) * 7.0f, 2.0f));
  const float along = std::pow(std::sin(u * PI), 1.5f);
  const float b = across * along;
  return ForgeColor{b * 0.8f, b * 0.9f, b, 1};
}

// additive ring
ForgeColor ring_sprite(float u, float v) {
  const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
  const float b = std::exp(-std::pow((d - 0.88f) * 18.0f, 2.0f)) + 0.25f * std::exp(-std::pow((d - 0.8f) * 6.0f, 2.0f));
  return ForgeColor{b, b, b, 1};
}

// light rays for the water: additive vertical beam
ForgeColor ray_sprite(float u, float v) {
  const float b = std::exp(-std::pow((u - 0.5f) * 5.0f, 2.0f)) * (1.0f - v) * (1.0f - v);
  return ForgeColor{b * 0.5f, b * 0.8f, b, 1};
}

// sphere environment map: sky above, bright horizon, dark ground
ForgeColor environment(float u, float v) {
  const float x = (u - 0.5f) * 2.0f, y = (v - 0.5f) * 2.0f;
  const float r = std::hypot(x, y);
  if (r > 1.0f) return ForgeColor{0.05f, 0.05f, 0.08f, 1};
  const float band = std::exp(-std::pow(y * 3.5f, 2.0f));
  ForgeColor sky{0.25f + 0.35f * (-y), 0.35f + 0.4f * (-y), 0.7f + 0.3f * (-y), 1};
  ForgeColor ground{0.12f, 0.08f, 0.06f, 1};
  ForgeColor p = y < 0.0f ? sky : mixc(ForgeColor{0.6f, 0.5f, 0.45f, 1}, ground, std::min(1.0f, y * 2.5f));
  p.r += band * 0.6f;
  p.g += band * 0.55f;
  p.b += band * 0.5f;
  return p;
}

// brushed metal
ForgeColor metal(float u, float v) {
  const float streak = ForgeFbm(u * 2.0f, v * 64.0f, 81, 4, 2);
  const float spots = ForgeFbm(u * 8.0f, v * 8.0f, 82, 4, 8);
  const float b = 0.55f + 0.3f * streak - 0.12f * smoothstep(0.6f, 0.8f, spots);
  return ForgeColor{b, b * 0.97f, b * 0.92f, 1};
}

// blueprint plate under the gears, before its lines
ForgeColor blueprint_ground(float u, float v) {
  const float n = ForgeFbm(u * 6.0f, v * 6.0f, 91, 4, 6);
  return ForgeColor{0.04f + 0.03f * n, 0.12f + 0.05f * n, 0.3f + 0.08f * n, 1};
}

// squid skin: pink with dark chromatophore spots
ForgeColor squid_skin(float u, float v) {
  const float spots = ForgeFbm(u * 16.0f, v * 16.0f, 101, 3, 16);
  const float base = ForgeFbm(u * 4.0f, v * 4.0f, 102, 4, 4);
  const float s = smoothstep(0.55f, 0.65f, spots);
  ForgeColor p{0.95f - 0.2f * base, 0.45f + 0.15f * base, 0.5f + 0.1f * base, 1};
  return mixc(p, ForgeColor{0.45f, 0.08f, 0.15f, 1}, s * 0.85f);
}

// dino skin: green scales with darker stripes
ForgeColor dino_skin(float u, float v) {
  const float su = u * 32.0f, sv = v * 32.0f;
  const float fu = su - std::floor(su) - 0.5f, fv = sv - std::floor(sv) - 0.5f;
  const float scale = 1.0f - std::min(1.0f, std::hypot(fu, fv) * 1.6f);
  const float stripe = 0.5f + 0.5f * std::sin(u * 2.0f * PI * 6.0f + 3.0f * ForgeFbm(u * 4.0f, v * 4.0f, 111, 3, 4));
  const float b = 0.55f + 0.45f * scale;
  const float dark = smoothstep(0.6f, 0.9f, stripe) * 0.45f;
  return ForgeColor{(0.3f + 0.1f * scale) * b * (1.0f - dark), (0.55f + 0.1f * scale) * b * (1.0f - dark),
                    0.2f * b * (1.0f - dark), 1};
}

// sand and dry ground
ForgeColor sand(float u, float v) {
  const float n = ForgeFbm(u * 8.0f, v * 8.0f, 121, 5, 8);
  const float g = ForgeFbm(u * 64.0f, v * 64.0f, 122, 2, 64);
  const float b = 0.55f + 0.35f * n + 0.1f * g;
  return ForgeColor{0.85f * b, 0.62f * b, 0.4f * b, 1};
}

// volcanic rock with glowing cracks
ForgeColor rock(float u, float v) {
  const float n = ForgeFbm(u * 6.0f, v * 6.0f, 131, 5, 6);
  const float crack = 1.0f - std::min(1.0f, std::fabs(n - 0.5f) * 30.0f);
  const float b = 0.12f + 0.15f * ForgeFbm(u * 24.0f, v * 24.0f, 132, 3, 24);
  return ForgeColor{b + 1.0f * crack, b * 0.9f + 0.35f * crack, b * 0.9f + 0.05f * crack, 1};
}

// worm skin: rings of violet and orange
ForgeColor worm_skin(float u, float v) {
  const float ring = 0.5f + 0.5f * std::cos(v * 2.0f * PI * 4.0f);
  const float n = ForgeFbm(u * 8.0f, v * 8.0f, 141, 4, 8);
  ForgeColor a{0.5f + 0.2f * n, 0.15f, 0.55f + 0.2f * n, 1}, b{1.0f, 0.55f + 0.2f * n, 0.2f, 1};
  return mixc(a, b, smoothstep(0.3f, 0.9f, ring));
}

// sandstone blocks of the pyramid
ForgeColor stone(float u, float v) {
  const float rows = 8.0f;
  const float row = std::floor(v * rows);
  const float uu = u * 4.0f + (static_cast<int>(row) % 2 ? 0.5f : 0.0f);
  const float fu = uu - std::floor(uu), fv = v * rows - row;
  const float joint = (fu < 0.03f || fu > 0.97f || fv < 0.06f || fv > 0.94f) ? 0.55f : 1.0f;
  const float n = ForgeFbm(u * 16.0f, v * 16.0f, 151, 4, 16);
  const float b = (0.7f + 0.3f * n) * joint;
  return ForgeColor{0.95f * b, 0.78f * b, 0.5f * b, 1};
}

// ---- the textures ------------------------------------------------------------------

enum class FileKind { Jpg, Tga, TgaAlpha };

void write_canvas(const ForgeCanvas& c, const fs::path& file, FileKind kind) {
  if (kind == FileKind::Jpg)
    ForgeWriteJpg(c, file);
  else
    ForgeWriteTga(c, file, kind == FileKind::TgaAlpha);
}

// A texture that is its shader alone.
struct ShadedTexture {
  const char* file;
  int w, h;
  ForgeColor (*shader)(float u, float v);
  FileKind kind;
};

const ShadedTexture kShadedTextures[] = {
    {"vignette.tga", 256, 256, vignette, FileKind::TgaAlpha},
    {"streak.tga", 512, 64, streak_sprite, FileKind::Tga},
    {"ring.tga", 256, 256, ring_sprite, FileKind::Tga},
    {"ray.tga", 128, 512, ray_sprite, FileKind::Tga},
    {"metal.jpg", 256, 256, metal, FileKind::Jpg},
    {"squid.jpg", 256, 256, squid_skin, FileKind::Jpg},
    {"dino.jpg", 256, 256, dino_skin, FileKind::Jpg},
    {"sand.jpg", 256, 256, sand, FileKind::Jpg},
    {"rock.jpg", 256, 256, rock, FileKind::Jpg},
    {"worm.jpg", 256, 256, worm_skin, FileKind::Jpg},
    {"stone.jpg", 256, 256, stone, FileKind::Jpg},
};

// A starry nebula background of 1024 x 512 or 1024 x 1024.
struct NebulaTexture {
  const char* file;
  int h;
  uint32_t seed;
  ForgeColor base, a, b;
  float scale;
  int stars;  // how many, 0 none
  float star_brightness;
  bool centre_glow = false;  // a violet glow in the middle
};

const NebulaTexture kNebulae[] = {
    // title: violet
    {"bg_title.jpg", 512, 11, {0.02f, 0.01f, 0.05f, 1}, {0.35f, 0.08f, 0.45f, 0}, {0.05f, 0.2f, 0.45f, 0}, 3.0f, 900,
     1.0f, true},
    // particles: teal and magenta space, square because it turns
    {"bg_space.jpg", 1024, 21, {0.0f, 0.02f, 0.04f, 1}, {0.05f, 0.35f, 0.4f, 0}, {0.4f, 0.05f, 0.3f, 0}, 3.5f, 1600,
     1.0f},
    // ending: warm dark gold
    {"bg_end.jpg", 512, 61, {0.04f, 0.02f, 0.02f, 1}, {0.4f, 0.22f, 0.05f, 0}, {0.2f, 0.05f, 0.15f, 0}, 2.5f, 700, 0.9f},
    // interlude: dark red ground for the text of window 6
    {"bg_ember.jpg", 512, 71, {0.03f, 0.0f, 0.0f, 1}, {0.3f, 0.05f, 0.02f, 0}, {0.15f, 0.1f, 0.02f, 0}, 2.0f, 0, 0.0f},
};

// One line of text on a transparent texture.
struct TextTexture {
  const char* file;
  const char* text;
  int w, h;
  float size, tracking;
};

const TextTexture kTexts[] = {
    {"txt_qel.tga", "qel", 1024, 256, 200.0f, 16.0f},
    {"txt_sub.tga", "a real-time audiovisual demo", 1024, 128, 56.0f, 2.0f},
    {"txt_code.tga", "every pixel and every note made by code", 1024, 128, 44.0f, 1.0f},
    {"txt_particles.tga", "particles", 512, 128, 72.0f, 4.0f},
    {"txt_voxels.tga", "voxel field", 512, 128, 72.0f, 4.0f},
    {"txt_gears.tga", "clockwork", 512, 128, 72.0f, 4.0f},
    {"txt_deep.tga", "the deep", 512, 128, 72.0f, 4.0f},
    {"txt_ago.tga", "65 000 000 years ago", 1024, 128, 70.0f, 3.0f},
    {"txt_giants.tga", "giants walked the earth", 1024, 128, 62.0f, 2.0f},
    {"txt_crawl.tga", "crawl", 512, 128, 72.0f, 6.0f},
    {"txt_thanks.tga", "thanks for watching", 1024, 128, 60.0f, 3.0f},
    {"txt_made.tga", "made entirely by code", 1024, 128, 40.0f, 2.0f},
};

void shaded_texture(const fs::path& dir, const ShadedTexture& t) {
  ForgeCanvas c(t.w, t.h);
  shade(c, t.shader);
  write_canvas(c, dir / t.file, t.kind);
}

void nebula_texture(const fs::path& dir, const NebulaTexture& t) {
  ForgeCanvas c(1024, t.h);
  nebula(c, t.seed, t.base, t.a, t.b, t.scale);
  if (t.stars > 0) stars(c, t.seed + 1, t.stars, t.star_brightness);
  if (t.centre_glow) ForgeGlow(c, 512, 256, 420, {0.25f, 0.12f, 0.35f, 0}, 2.0f);
  ForgeWriteJpg(c, dir / t.file);
}

// A black square with a white glow of two radii, drawn additively.
ForgeCanvas glow_canvas(int size, float inner, float outer_exponent, float inner_exponent, ForgeColor inner_colour) {
  ForgeCanvas c(size, size);
  ForgeFill(c, {0, 0, 0, 1});
  const float centre = static_cast<float>(size / 2);
  ForgeGlow(c, centre, centre, centre - 1.0f, {1, 1, 1, 0}, outer_exponent);
  ForgeGlow(c, centre, centre, inner, inner_colour, inner_exponent);
  return c;
}

void glow_sprite(const fs::path& dir, const char* file, int size, float inner, float outer_exponent,
                 float inner_exponent, ForgeColor inner_colour) {
  ForgeWriteTga(glow_canvas(size, inner, outer_exponent, inner_exponent, inner_colour), dir / file, false);
}

ForgeCanvas flare_canvas() { return glow_canvas(256, 30, 2.2f, 1.5f, {1, 1, 1, 0}); }

ForgeCanvas vignette_canvas() {
  ForgeCanvas c(256, 256);
  shade(c, vignette);
  return c;
}

// A channel as the writers store it: 0..255.
int stored(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// --- sprites cut into pieces ------------------------------------------------------

struct CutRule {
  bool alpha;     // what shows: the alpha channel (blended layers), else the brightest colour (additive)
  int min_shown;  // the smallest stored value that can change a pixel
  int row0, row1;  // rows that can show: [row0, row1)
};

// Each piece is another layer to set up and another texture to bind: it
// counts as this share of the whole texture's texels (on llvmpipe 1 %, with
// eight pieces of the vignette, measured cheaper than 8 %, with one).
constexpr int PIECE_COST_PERCENT = 1;

// The pieces of `c`: the texels that show (at least min_shown, in rows that
// show), grown by one texel, in horizontal bands of equal height; each run of
// such texels across a band is one piece. The number of bands is the one
// that leaves the fewest texels, counting each piece as PIECE_COST_PERCENT of
// the texture.
ForgeCutSprite cut_sprite(const ForgeCanvas& c, const std::string& file, const CutRule& r) {
  const int w = c.w, h = c.h;
  std::vector<uint8_t> shows(static_cast<size_t>(w) * h), need(shows.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const ForgeColor& p = c.at(x, y);
      const int v = r.alpha ? stored(p.a) : std::max({stored(p.r), stored(p.g), stored(p.b)});
      shows[static_cast<size_t>(y) * w + x] = v >= r.min_shown;
    }
  int top = h, bottom = -1;
  for (int y = std::max(0, r.row0); y < std::min(h, r.row1); ++y)
    for (int x = 0; x < w; ++x) {
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int sx = x + dx, sy = y + dy;
          near = sx >= 0 && sx < w && sy >= 0 && sy < h && shows[static_cast<size_t>(sy) * w + sx];
        }
      need[static_cast<size_t>(y) * w + x] = near;
      if (near) top = std::min(top, y), bottom = std::max(bottom, y);
    }
  const std::string stem = file.substr(0, file.rfind('.'));
  ForgeCutSprite best{file, w, h, {}};
  if (bottom < top) return best;
  const int64_t piece_cost = static_cast<int64_t>(w) * h * PIECE_COST_PERCENT / 100;
  int64_t best_cost = -1;
  for (int bands = 1; bands <= 16; ++bands) {
    std::vector<ForgePiece> pieces;
    int64_t cost = 0;
    const int rows = bottom + 1 - top;
    for (int b = 0; b < bands; ++b) {
      const int y0 = top + rows * b / bands, y1 = top + rows * (b + 1) / bands;
      if (y1 <= y0) continue;
      std::vector<uint8_t> column(static_cast<size_t>(w));
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w; ++x) column[static_cast<size_t>(x)] |= need[static_cast<size_t>(y) * w + x];
      for (int x = 0; x < w;) {
        if (!column[static_cast<size_t>(x)]) {
          ++x;
          continue;
        }
        int x1 = x;
        while (x1 < w && column[static_cast<size_t>(x1)]) ++x1;
        pieces.push_back({stem + "-" + std::to_string(x) + "-" + std::to_string(y0) + ".tga", x, y0, x1 - x, y1 - y0});
        cost += static_cast<int64_t>(x1 - x) * (y1 - y0) + piece_cost;
        x = x1;
      }
    }
    if (best_cost < 0 || cost < best_cost) best_cost = cost, best.pieces = std::move(pieces);
  }
  return best;
}

void write_pieces(const fs::path& dir, const ForgeCanvas& c, const ForgeCutSprite& s, bool alpha) {
  for (const ForgePiece& p : s.pieces) {
    ForgeCanvas piece(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) piece.at(x, y) = c.at(p.x + x, p.y + y);
    ForgeWriteTga(piece, dir / p.file, alpha);
  }
}

// The flare's stored colour at texel coordinates (u, v) (texel centres at
// .5), filtered bilinearly and clamped to the edge as the player samples it.
float flare_at(const ForgeCanvas& flare, float u, float v) {
  const float fx = u - 0.5f, fy = v - 0.5f;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  auto texel = [&](int x, int y) {
    return static_cast<float>(stored(flare.at(std::clamp(x, 0, flare.w - 1), std::clamp(y, 0, flare.h - 1)).r));
  };
  const float top = mixf(texel(x0, y0), texel(x0 + 1, y0), ax);
  const float bottom = mixf(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), ax);
  return mixf(top, bottom, ay);
}

// Backgrounds with more than a shader: stars, floating specks, the sun.
void painted_backgrounds(const fs::path& dir) {
  ForgeCanvas voxel(1024, FORGE_VOXEL_SKY_ROWS);
  shade(voxel, night_sky);
  stars(voxel, 32, 350, 0.6f);
  {  // the horizon glow, as the player would add it over the sky (see forge.h)
    const ForgeCanvas flare = flare_canvas();
    const ForgeColor tint{60.0f / 255.0f, 40.0f / 255.0f, 90.0f / 255.0f, 0};
    const float units_per_row = 768.0f / static_cast<float>(voxel.h);
    for (int y = 0; y < voxel.h; ++y) {
      const float screen_y = 768.0f - (static_cast<float>(y) + 0.5f) * units_per_row;
      const float fv = (300.0f + 250.0f - screen_y) / 500.0f;
      if (fv < 0.0f || fv > 1.0f) continue;
      for (int x = 0; x < voxel.w; ++x) {
        const float fu = (static_cast<float>(x) + 0.5f - (512.0f - 700.0f)) / 1400.0f;
        const float glow = flare_at(flare, fu * static_cast<float>(flare.w), fv * static_cast<float>(flare.h)) / 255.0f;
        ForgeAdd(voxel, x, y, tint, glow);
      }
    }
  }
  ForgeCanvas kept(voxel.w, voxel.h - 2 * FORGE_VOXEL_SKY_FIRST_ROW);
  for (int y = 0; y < kept.h; ++y)
    for (int x = 0; x < kept.w; ++x) kept.at(x, y) = voxel.at(x, y + FORGE_VOXEL_SKY_FIRST_ROW);
  ForgeWriteJpg(kept, dir / "bg_voxel.jpg");

  ForgeCanvas deep(1024, 512);
  shade(deep, deep_water);
  Rng r(42);
  for (int i = 0; i < 260; ++i)
    ForgeGlow(deep, r.next() * 1024.0f, r.next() * 512.0f, 2.0f + 5.0f * r.next(), {0.15f, 0.3f, 0.35f, 0}, 1.5f);
  ForgeWriteJpg(deep, dir / "bg_deep.jpg");

  ForgeCanvas dusk(1024, 512);
  shade(dusk, dusk_sky);
  ForgeGlow(dusk, 700, 330, 150, {1.0f, 0.8f, 0.4f, 0}, 1.2f);
  ForgeDisc(dusk, 700, 330, 46, {1.0f, 0.95f, 0.75f, 1});
  ForgeWriteJpg(dusk, dir / "bg_dusk.jpg");
}

void overlay_textures(const fs::path& dir, const ForgeFont& font) {
  {  // plain white: drawn untextured by the overlay player, but loaded
    ForgeCanvas c(16, 16);
    ForgeFill(c, {1, 1, 1, 1});
    ForgeWriteTga(c, dir / "feher.tga", false);
  }
  for (const NebulaTexture& t : kNebulae) nebula_texture(dir, t);
  painted_backgrounds(dir);
  const ForgeCanvas flare = flare_canvas();
  ForgeWriteTga(flare, dir / "flare.tga", false);
  write_pieces(dir, flare, ForgeFaintFlare(), false);
  write_pieces(dir, vignette_canvas(), ForgeVignetteBetweenBars(), true);
  for (const TextTexture& t : kTexts) text_texture(dir, t.file, font, t.text, t.w, t.h, t.size, t.tracking);
}

// The environment map's sky baked onto a sphere's latitude-longitude
// coordinates (v = 0 at the +Z pole), for spheres too small and too many to
// afford an environment pass each: seen from the side, a sphere shows on
// average what the map would have reflected at that height, sky on top and
// ground below (see FORGE_MARBLE_GAIN).
void marble(const fs::path& dir, const ForgeCanvas& env) {
  ForgeCanvas c(64, 128);
  shade(c, [&](float, float v) {
    const float y = -std::cos(PI * v) * 0.98f;
    const int row = std::clamp(static_cast<int>((y * 0.5f + 0.5f) * 256.0f), 0, 255);
    const float half = std::sqrt(std::max(0.0f, 1.0f - y * y));
    const int x0 = static_cast<int>((0.5f - 0.5f * half) * 256.0f);
    const int x1 = std::min(static_cast<int>((0.5f + 0.5f * half) * 256.0f), 255);
    ForgeColor sum{0, 0, 0, 0};
    for (int x = x0; x <= x1; ++x) {
      const ForgeColor p = env.at(x, row);
      sum.r += p.r, sum.g += p.g, sum.b += p.b;
    }
    const float n = static_cast<float>(x1 - x0 + 1);
    constexpr float k = 1.0f / FORGE_MARBLE_GAIN;
    return ForgeColor{(1.0f + sum.r / n) * k, (1.0f + sum.g / n) * k, (1.0f + sum.b / n) * k, 1};
  });
  ForgeWriteJpg(c, dir / "marble.jpg");
}

// Sphere environment map with two hot spots for highlights, and the marble
// made from it.
void environment_textures(const fs::path& dir) {
  ForgeCanvas env(256, 256);
  shade(env, environment);
  ForgeGlow(env, 90, 70, 40, {1, 1, 0.95f, 0}, 2.0f);
  ForgeGlow(env, 180, 100, 25, {0.9f, 0.8f, 1.0f, 0}, 2.0f);
  ForgeWriteJpg(env, dir / "envmap.jpg");
  marble(dir, env);
}

// Blueprint plate under the gears: a grid and three circles.
void blueprint(const fs::path& dir) {
  ForgeCanvas c(512, 512);
  shade(c, blueprint_ground);
  for (int i = 0; i <= 32; ++i) {
    const float p = static_cast<float>(i) * 16.0f;
    const float w = i % 4 == 0 ? 1.6f : 0.8f;
    const ForgeColor line{0.6f, 0.75f, 1.0f, i % 4 == 0 ? 0.5f : 0.25f};
    ForgeLine(c, p, 0, p, 512, w, line);
    ForgeLine(c, 0, p, 512, p, w, line);
  }
  for (int k = 0; k < 3; ++k) {
    const float r = 60.0f + 70.0f * static_cast<float>(k);
    for (int s = 0; s < 180; ++s) {
      const float a0 = static_cast<float>(s) / 180.0f * 2.0f * PI, a1 = static_cast<float>(s + 1) / 180.0f * 2.0f * PI;
      ForgeLine(c, 256 + r * std::cos(a0), 256 + r * std::sin(a0), 256 + r * std::cos(a1), 256 + r * std::sin(a1),
                1.2f, {0.7f, 0.85f, 1.0f, 0.45f});
    }
  }
  ForgeWriteJpg(c, dir / "blueprint.jpg");
}

void scene_textures(const fs::path& dir) {
  // particle sprite: soft dot, additive
  glow_sprite(dir, "particle.tga", 64, 8, 2.0f, 1.0f, {0.6f, 0.6f, 0.6f, 0});
  environment_textures(dir);
  blueprint(dir);
  for (const ShadedTexture& t : kShadedTextures) shaded_texture(dir, t);
}

}  // namespace

ForgeCutSprite ForgeVignetteBetweenBars() {
  // 768 units over 256 rows: the bars cover rows 0..23 and 232..255; the
  // rows next to them are read by the filter for the first rows that show.
  return cut_sprite(vignette_canvas(), "vignette.tga", {true, 1, 23, 233});
}

ForgeCutSprite ForgeFaintFlare() {
  // The smallest stored value v with v * brightness / 255 at least one half.
  const int min_shown = (255 + 2 * FORGE_FAINT_FLARE - 1) / (2 * FORGE_FAINT_FLARE);
  return cut_sprite(flare_canvas(), "flare.tga", {false, min_shown, 0, 256});
}

std::set<std::string> ForgeWriteTextures(const fs::path& dir, const ForgeFont& font) {
  overlay_textures(dir, font);
  scene_textures(dir);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}
