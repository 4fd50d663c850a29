// The seven scenes of the show, built as meshes and tracks and written with
// the engine's SaveScene in plain chunks.
//
// Frame ranges follow the timeline: particle loops over frames 0..99, the
// sphere, gears and squid scenes run 0..1000, the dino 0..1000 (from the
// middle of its window on), the worm 0..490 and the pyramid stays at frame 0
// (the timeline moves and turns it). World space has +Z up.
#include "forge.h"
#include "forge_mesh.h"

#include "scene_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace fs = std::filesystem;

// The descriptions below name only the fields that differ from their
// defaults (designated initialisers); the rest keep the defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;

_VNT_RGB rgb(float r, float g, float b) { return {r, g, b}; }

void save(ForgeSceneBuild& b, const fs::path& dir, const char* file, std::set<std::string>& textures) {
  const _VNT_SCENE& scene = b.Finish();
  SaveScene(scene, (dir / file).string(), true);
  for (const std::string& t : b.Textures()) textures.insert(t);
}

// --- particle: glowing emitters circling a ring, looping every 100 frames ------------

void particle_scene(const fs::path& dir, std::set<std::string>& textures) {
  ForgeSceneBuild b("particle");
  const int chrome = b.Material({.name = "chrome",
                                 .texture = "",
                                 .envmap = "envmap.jpg",
                                 .ambient = rgb(0.1f, 0.12f, 0.18f),
                                 .diffuse = rgb(0.35f, 0.4f, 0.55f),
                                 .specular = rgb(1, 1, 1),
                                 .shine = 60});
  b.Object("ring", ForgeTorus(70, 7, 48, 12), chrome, {});
  b.Object("inner ring", [] {
    ForgeMesh m = ForgeTorus(46, 3, 40, 8);
    m.Transform([](ForgeVec p) { return ForgeVec{p.x, p.z, p.y}; }, [](ForgeVec n) { return ForgeVec{n.x, n.z, n.y}; });
    return m;
  }(), chrome, {});

  static const std::array<_VNT_RGB, 6> colours = {rgb(1.0f, 0.35f, 0.1f), rgb(0.2f, 0.6f, 1.0f), rgb(0.9f, 0.2f, 0.8f),
                                                  rgb(0.3f, 1.0f, 0.4f), rgb(1.0f, 0.85f, 0.2f), rgb(0.4f, 0.3f, 1.0f)};
  static std::array<ForgeEmitterDesc, 6> emitters;
  for (size_t i = 0; i < emitters.size(); ++i) {
    const _VNT_RGB c = colours[i];
    emitters[i] = {.delta = {0, 0, 0.25f},
                   .spread = {1.4f, 1.4f, 1.4f},
                   .color = rgb(c.r * 0.55f, c.g * 0.55f, c.b * 0.55f),
                   .colorattrib = 3,
                   .power = 1.0f,
                   .deltapower = 0.02f,
                   .size = 11.0f,
                   .perupdate = 10,
                   // The full-size level alone: the glow sprite is smooth, so
                   // bilinear sampling of it draws what the mip chain draws
                   // within about 48 dB PSNR, and on llvmpipe the mip chain's
                   // sampling is the dearest part of the particles (about
                   // 4.5 ms of CPU a frame of the 13 they take).
                   .filter = PARTICLE_FILTER_LINEAR};
    const int core = b.Material({.name = "core " + std::to_string(i),
                                 .ambient = c,
                                 .lit = false,
                                 .blend = 1,
                                 .depthtest = 1});
    // Each emitter runs a closed loop once (or twice) per 100 frames, so the
    // motion wraps seamlessly with the timeline's frame counter.
    const float phase = static_cast<float>(i) * TAU / 6.0f;
    const float turns = i % 2 ? 1.0f : 2.0f;
    const float tilt = 0.5f + 0.25f * static_cast<float>(i % 3);
    const float radius = 110.0f + 25.0f * static_cast<float>(i % 3);
    auto path = [=](float f) {
      const float a = TAU * turns * f / 100.0f + phase;
      return ForgeVec{radius * std::cos(a), radius * std::sin(a) * std::cos(tilt),
                      radius * std::sin(a) * std::sin(tilt) * (i % 2 ? 1.0f : -1.0f) + 20.0f * std::sin(2.0f * a)};
    };
    b.Object("emitter " + std::to_string(i), ForgeEllipsoid({0, 0, 0}, {5, 5, 5}, 10, 6), core,
             {.poskeys = ForgeTrack(0, 100, 2, path), .emitter = &emitters[i]});
  }
  b.Light("key", {.pos = {200, -300, 300}, .ambient = rgb(0.1f, 0.1f, 0.1f), .diffuse = rgb(1, 0.9f, 0.8f),
                  .specular = rgb(1, 1, 1)});
  b.Light("fill", {.pos = {-250, 100, -150}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.4f, 0.2f, 0.6f),
                   .specular = rgb(0.5f, 0.5f, 0.8f)});
  // A still camera (the loop is only 1.5 s long), looking slightly down.
  b.Camera(60, 5, 4000, {ForgeKey(0, {60, -380, 150}), ForgeKey(100, {60, -380, 150})},
           {ForgeKey(0, {0, 0, 0}), ForgeKey(100, {0, 0, 0})});
  save(b, dir, "particle.vnt", textures);
}

// --- sphere_smooth: one glass marble, copied over the voxel field -----------------------

void sphere_scene(const fs::path& dir, std::set<std::string>& textures) {
  ForgeSceneBuild b("sphere_smooth");
  // The sky is baked into the texture rather than added by an environment
  // pass: the field draws this scene up to 4913 times a frame, and a second
  // pass each time halves the frame rate on a software renderer.
  auto lit = [](float r, float g, float bl) { return rgb(r * FORGE_MARBLE_GAIN, g * FORGE_MARBLE_GAIN, bl * FORGE_MARBLE_GAIN); };
  const int mat = b.Material({.name = "glass marble",
                              .texture = "marble.jpg",
                              .ambient = lit(0.12f, 0.16f, 0.3f),
                              .diffuse = lit(0.4f, 0.55f, 0.9f),
                              .specular = lit(1, 1, 1),
                              .shine = 40,
                              // One level, filtered linearly: the texture is a smooth vertical
                              // gradient, which a mip chain hardly changes on the small copies,
                              // and the field's frame costs about a tenth less without one
                              // (show_frames_bench at 42 s).
                              .magtype = 1});
  // Radius 100: the field scales each copy by a tenth of its cell value, and
  // cells are 20 units apart, so full cells just touch. 14 x 7 segments and no
  // fog keep each of the many copies cheap: at 20 to 60 pixels across the
  // outline stays round, and at the field's distances fog was barely visible.
  b.Object("sphere", ForgeEllipsoid({0, 0, 0}, {100, 100, 100}, 14, 7), mat, {});
  b.Light("sun", {.pos = {400, -300, 500}, .ambient = rgb(0.15f, 0.15f, 0.2f), .diffuse = rgb(1, 0.95f, 0.9f),
                  .specular = rgb(1, 1, 1)});
  b.Light("magenta", {.pos = {-450, 250, 100}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.8f, 0.2f, 0.7f),
                      .specular = rgb(0.6f, 0.3f, 0.6f)});
  b.Light("floor glow", {.pos = {0, 0, -260}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.2f, 0.5f, 0.6f),
                         .specular = rgb(0, 0, 0)});
  // The flight: one and a half turns around the field, diving low over the
  // floor grid in the middle and climbing out at the end.
  auto eye = [](float f) {
    const float t = f / 1000.0f;
    const float a = -1.9f + TAU * 1.4f * t;
    const float r = 560.0f - 190.0f * std::sin(PI * t) + 40.0f * std::sin(TAU * 3.0f * t);
    const float z = 260.0f - 240.0f * std::sin(PI * t * 1.2f) + 120.0f * t;
    return ForgeVec{r * std::cos(a), r * std::sin(a), z};
  };
  auto target = [](float f) {
    const float t = f / 1000.0f;
    return ForgeVec{40.0f * std::sin(TAU * 2.0f * t), 40.0f * std::cos(TAU * 1.5f * t), -30.0f * std::sin(PI * t)};
  };
  b.Camera(62, 5, 4000, ForgeTrack(0, 1000, 40, eye), ForgeTrack(0, 1000, 40, target));
  save(b, dir, "sphere_smooth.vnt", textures);
}

// --- gears: a checkerboard of meshing gears over a blueprint plate ---------------------

// Outline of a gear with `teeth` teeth of pitch radius `pitch`, the first
// tooth centred at angle `phase` (degrees).
std::vector<ForgeVec> gear_outline(int teeth, float pitch, float phase) {
  std::vector<ForgeVec> out;
  const float root = pitch - 6.0f, tip = pitch + 5.0f;
  const float step = 360.0f / static_cast<float>(teeth);
  // Per tooth: the gap's middle, the tooth's flank at the root, its tip edges.
  const float profile[][2] = {{-0.5f, root}, {-0.3f, root}, {-0.16f, tip}, {0.16f, tip}, {0.3f, root}};
  for (int k = 0; k < teeth; ++k)
    for (const auto& p : profile) {
      const float a = (phase + step * (static_cast<float>(k) + p[0])) * PI / 180.0f;
      out.push_back({p[1] * std::cos(a), p[1] * std::sin(a), 0});
    }
  return out;
}

ForgeMesh gear_mesh(int teeth, float pitch, float phase) {
  const float rim = pitch - 13.0f;
  ForgeMesh m = ForgeExtrude(gear_outline(teeth, pitch, phase), rim, -6, 6, 0.01f);
  // Hub and five spokes.
  std::vector<ForgeVec> hub;
  for (int k = 0; k < 24; ++k) {
    const float a = TAU * static_cast<float>(k) / 24.0f;
    hub.push_back({12.0f * std::cos(a), 12.0f * std::sin(a), 0});
  }
  m.Append(ForgeExtrude(hub, 5.0f, -8, 8, 0.01f));
  for (int s = 0; s < 5; ++s) {
    const float a = phase + 72.0f * static_cast<float>(s);
    std::vector<ForgeVec> spoke = {{11, -3.5f, 0}, {rim + 1, -3.5f, 0}, {rim + 1, 3.5f, 0}, {11, 3.5f, 0}};
    ForgeMesh sm;
    // A box: the outline is not star-shaped about the origin, so build the
    // faces directly.
    const float z0 = -4, z1 = 4;
    auto P = [&](int i, float z) { return ForgeRotZ({spoke[static_cast<size_t>(i)].x, spoke[static_cast<size_t>(i)].y, z}, a); };
    sm.FlatQuad(P(0, z1), P(1, z1), P(2, z1), P(3, z1));
    sm.FlatQuad(P(3, z0), P(2, z0), P(1, z0), P(0, z0));
    sm.FlatQuad(P(0, z0), P(1, z0), P(1, z1), P(0, z1));
    sm.FlatQuad(P(2, z0), P(3, z0), P(3, z1), P(2, z1));
    m.Append(sm);
  }
  return m;
}

// Sixteen teeth, pitch radius 40, centres 80 apart on a square grid. In a
// checkerboard every neighbour turns the other way at the same speed; a "B"
// gear starts half a tooth (11.25 degrees) on, which interlocks it with its
// "J" neighbours along both grid axes. Every third gear is steel.
void gear_objects(ForgeSceneBuild& b, int steel, int brass) {
  const int TEETH = 16;
  const float PITCH = 40.0f, SPACING = 2.0f * PITCH;
  const char* layout[] = {
      ".XXX..",
      "XXXXX.",
      ".XXXXX",
      "..XXX.",
  };
  int count = 0;
  float cx = 0, cy = 0;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 6; ++col)
      if (layout[row][col] == 'X') {
        cx += static_cast<float>(col);
        cy += static_cast<float>(row);
        ++count;
      }
  cx /= static_cast<float>(count);
  cy /= static_cast<float>(count);
  int index = 0;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 6; ++col) {
      if (layout[row][col] != 'X') continue;
      const bool j = (row + col) % 2 == 0;
      const ForgeVec centre{(static_cast<float>(col) - cx) * SPACING, (cy - static_cast<float>(row)) * SPACING, 0};
      ForgeMesh m = gear_mesh(TEETH, PITCH, j ? 0.0f : 360.0f / static_cast<float>(TEETH) / 2.0f);
      m.Translate(centre);
      char name[16];
      std::snprintf(name, sizeof name, "gr_%c%02d", j ? 'J' : 'B', index++);
      b.Object(name, m, index % 3 == 0 ? steel : brass, {.pivot = centre});
    }
}

void gears_scene(const fs::path& dir, std::set<std::string>& textures) {
  ForgeSceneBuild b("gears");
  const int brass = b.Material({.name = "brass",
                                .texture = "metal.jpg",
                                .ambient = rgb(0.35f, 0.25f, 0.1f),
                                .diffuse = rgb(1.0f, 0.78f, 0.4f),
                                .specular = rgb(1.0f, 0.9f, 0.6f),
                                .shine = 50});
  const int steel = b.Material({.name = "steel",
                                .texture = "metal.jpg",
                                .envmap = "envmap.jpg",
                                .ambient = rgb(0.2f, 0.22f, 0.25f),
                                .diffuse = rgb(0.6f, 0.65f, 0.72f),
                                .specular = rgb(1, 1, 1),
                                .shine = 70});
  const int plate = b.Material({.name = "blueprint",
                                .texture = "blueprint.jpg",
                                .ambient = rgb(0.5f, 0.5f, 0.55f),
                                .diffuse = rgb(0.8f, 0.8f, 0.85f),
                                .specular = rgb(0.1f, 0.1f, 0.1f)});
  gear_objects(b, steel, brass);
  b.Object("plate", ForgeGrid(-1100, -850, 1100, 850, 6, 5.5f, [](float, float) { return -14.0f; }), plate, {});
  b.Light("key", {.pos = {250, -350, 450}, .ambient = rgb(0.2f, 0.2f, 0.2f), .diffuse = rgb(1, 0.95f, 0.85f),
                  .specular = rgb(1, 1, 1)});
  b.Light("fill", {.pos = {-400, 250, 250}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.3f, 0.4f, 0.7f),
                   .specular = rgb(0.3f, 0.3f, 0.5f)});
  b.Light("sweep", {.pos = {0, 0, 200}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.6f, 0.4f, 0.2f),
                    .specular = rgb(0.8f, 0.6f, 0.3f),
                    .poskeys = ForgeTrack(0, 1000, 50, [](float f) {
                      const float a = TAU * f / 500.0f;
                      return ForgeVec{300.0f * std::cos(a), 250.0f * std::sin(a), 120};
                    })});
  // From high above down to the teeth and up again, drifting across.
  auto eye = [](float f) {
    const float t = f / 1000.0f;
    const float a = -PI * 0.5f - 0.6f + 1.6f * t;
    const float r = 520.0f - 300.0f * std::sin(PI * t);
    const float z = 520.0f - 400.0f * std::sin(PI * std::min(1.0f, t * 1.15f));
    return ForgeVec{r * std::cos(a), r * std::sin(a), z};
  };
  auto target = [](float f) {
    const float t = f / 1000.0f;
    return ForgeVec{-120.0f + 220.0f * t, 40.0f * std::sin(TAU * t), 0};
  };
  b.Camera(55, 5, 4000, ForgeTrack(0, 1000, 50, eye), ForgeTrack(0, 1000, 50, target));
  save(b, dir, "gears.vnt", textures);
}

// --- squid: a tumbling squid in deep water with jellyfish and bubbles -------------------

ForgeMesh squid_mesh() {
  ForgeMesh m;
  // Mantle along +X, tapering to a point at the back.
  {
    std::vector<ForgeVec> path;
    std::vector<float> radius;
    for (int i = 0; i <= 14; ++i) {
      const float t = static_cast<float>(i) / 14.0f;
      path.push_back({t * 120.0f, 0, 0});
      radius.push_back(0.5f + 24.0f * std::sin(PI * (0.15f + 0.85f * t)) * (1.0f - 0.6f * t * t));
    }
    m.Append(ForgeTube(path, radius, 14, 2.0f));
  }
  // Fins at the back.
  for (int side = -1; side <= 1; side += 2) {
    const auto s = static_cast<float>(side);
    m.FlatTri({88, 0, 3.0f * s}, {124, 0, 0}, {110, 24.0f * s, 1.0f * s});
    m.FlatTri({88, 0, -3.0f * s}, {110, 24.0f * s, -1.0f * s}, {124, 0, 0});
    m.FlatTri({88, 3.0f * s, 0}, {110, 24.0f * s, 1.0f * s}, {110, 24.0f * s, -1.0f * s});
  }
  // Head and eyes; the eyes take their colour from the dark corner of the
  // skin texture.
  m.Append(ForgeEllipsoid({-8, 0, 0}, {16, 17, 17}, 12, 8));
  for (int side = -1; side <= 1; side += 2) {
    ForgeMesh eye = ForgeEllipsoid({-6, 14.0f * static_cast<float>(side), 5}, {5, 5, 5}, 8, 6);
    for (auto& t : eye.uv) t = {0.02f, 0.02f};
    m.Append(eye);
  }
  // Eight arms curling out and two long tentacles.
  for (int k = 0; k < 10; ++k) {
    const bool tentacle = k >= 8;
    const float a = tentacle ? (k == 8 ? 0.6f : -0.6f) : TAU * static_cast<float>(k) / 8.0f + 0.3f;
    const float length = tentacle ? 150.0f : 75.0f + 10.0f * static_cast<float>(k % 3);
    const ForgeVec out{0, std::cos(a), std::sin(a)};
    std::vector<ForgeVec> path;
    std::vector<float> radius;
    const int segments = 10;
    for (int i = 0; i <= segments; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(segments);
      const float spread = (tentacle ? 12.0f : 22.0f) * std::sin(t * PI * 0.8f) + (tentacle ? 0.0f : 18.0f * t * t);
      const float curl = 10.0f * std::sin(t * PI * 2.0f + static_cast<float>(k));
      path.push_back(ForgeVec{-20.0f - t * length, 0, 0} + out * (8.0f + spread) +
                     ForgeVec{0, -out.z, out.y} * curl);
      float r = (tentacle ? 2.6f : 4.5f) * (1.0f - 0.8f * t) + 0.4f;
      if (tentacle && t > 0.8f) r = 4.0f * std::sin((t - 0.8f) / 0.2f * PI) + 0.6f;  // the club
      radius.push_back(r);
    }
    m.Append(ForgeTube(path, radius, 6, 3.0f));
  }
  // Centre on the body's middle, which is the pivot.
  m.Translate({-35, 0, 0});
  return m;
}

const ForgeFog kWater{.mode = 0, .density = 0.0f, .start = 150.0f, .end = 900.0f, .color = {0.0f, 0.1f, 0.22f, 1}};

// Jellyfish: bells with short tentacles, bobbing.
void jellyfish(ForgeSceneBuild& b, int jelly) {
  for (int k = 0; k < 5; ++k) {
    ForgeMesh m = ForgeEllipsoid({0, 0, 0}, {22, 22, 16}, 12, 8);
    // Keep the upper half of the sphere as the bell.
    ForgeMesh bell;
    for (const _VNT_FACE& f : m.f)
      if (m.v[static_cast<size_t>(f.a)].z >= -0.1f && m.v[static_cast<size_t>(f.b)].z >= -0.1f &&
          m.v[static_cast<size_t>(f.c)].z >= -0.1f)
        bell.f.push_back(f);
    bell.v = m.v;
    bell.n = m.n;
    bell.uv = m.uv;
    for (int t = 0; t < 6; ++t) {
      const float a = TAU * static_cast<float>(t) / 6.0f;
      std::vector<ForgeVec> path;
      std::vector<float> radius;
      for (int i = 0; i <= 5; ++i) {
        const float s = static_cast<float>(i) / 5.0f;
        path.push_back({14.0f * std::cos(a) + 5.0f * std::sin(s * 5.0f + a), 14.0f * std::sin(a), -s * 45.0f});
        radius.push_back(1.5f * (1.0f - s) + 0.3f);
      }
      bell.Append(ForgeTube(path, radius, 4));
    }
    const float x0 = -320.0f + 160.0f * static_cast<float>(k), y0 = 180.0f * ((k % 2) ? 1.0f : -1.0f) + 40.0f * static_cast<float>(k);
    const float phase = static_cast<float>(k) * 1.7f;
    b.Object("jelly " + std::to_string(k), bell, jelly,
             {.poskeys = ForgeTrack(0, 1000, 25,
                                    [=](float f) {
                                      const float t = f / 1000.0f;
                                      return ForgeVec{x0 + 40.0f * t, y0, -80.0f + 140.0f * t +
                                                                              25.0f * std::sin(TAU * 5.0f * t + phase)};
                                    }),
              .backfacecull = false,
              .fog = &kWater});
  }
}

// Bubbles rising in streams.
void bubbles(ForgeSceneBuild& b, int bubble) {
  for (int k = 0; k < 24; ++k) {
    const float x0 = -260.0f + 23.0f * static_cast<float>(k) + 30.0f * std::sin(static_cast<float>(k) * 2.3f);
    const float y0 = 120.0f * std::cos(static_cast<float>(k) * 1.3f);
    const float start = -260.0f - 37.0f * static_cast<float>(k % 7);
    const float size = 2.0f + static_cast<float>(k % 4);
    b.Object("bubble " + std::to_string(k), ForgeEllipsoid({0, 0, 0}, {size, size, size}, 8, 5), bubble,
             {.poskeys = ForgeTrack(0, 1000, 50,
                                    [=](float f) {
                                      const float z = start + 0.8f * f;
                                      return ForgeVec{x0 + 8.0f * std::sin(f * 0.05f + x0), y0, z};
                                    }),
              .fog = &kWater});
  }
}

void squid_scene(const fs::path& dir, std::set<std::string>& textures) {
  ForgeSceneBuild b("squid");
  const int skin = b.Material({.name = "squid skin",
                               .texture = "squid.jpg",
                               .ambient = rgb(0.35f, 0.2f, 0.25f),
                               .diffuse = rgb(1.0f, 0.85f, 0.85f),
                               .specular = rgb(0.6f, 0.6f, 0.7f),
                               .shine = 30});
  const int jelly = b.Material({.name = "jelly",
                                .ambient = rgb(0.45f, 0.2f, 0.5f),
                                .lit = false,
                                .blend = 1,
                                .depthtest = 1});
  const int bubble = b.Material({.name = "bubble",
                                 .ambient = rgb(0.2f, 0.35f, 0.45f),
                                 .lit = false,
                                 .blend = 1,
                                 .depthtest = 1});
  const int sand = b.Material({.name = "sea floor",
                               .texture = "sand.jpg",
                               .ambient = rgb(0.2f, 0.25f, 0.3f),
                               .diffuse = rgb(0.5f, 0.6f, 0.7f),
                               .utile = 1.0f,
                               .vtile = 1.0f});
  // Object 0: the squid. The timeline tumbles it about its pivot; its track
  // lets it drift through the water.
  b.Object("squid", squid_mesh(), skin,
           {.poskeys = ForgeTrack(0, 1000, 50,
                                  [](float f) {
                                    const float t = f / 1000.0f;
                                    return ForgeVec{60.0f * std::sin(TAU * t), 40.0f * std::sin(TAU * 2.0f * t),
                                                    20.0f * std::sin(TAU * 1.5f * t)};
                                  }),
            .fog = &kWater});
  jellyfish(b, jelly);
  bubbles(b, bubble);
  b.Object("sea floor",
           ForgeGrid(-900, -900, 900, 900, 30, 8.0f,
                     [](float x, float y) { return -260.0f + 14.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f); }),
           sand, {.fog = &kWater});
  b.Light("surface", {.pos = {100, -100, 600}, .ambient = rgb(0.1f, 0.15f, 0.2f), .diffuse = rgb(0.7f, 0.9f, 1.0f),
                      .specular = rgb(0.8f, 0.9f, 1.0f)});
  b.Light("glow", {.pos = {-200, 200, -100}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.8f, 0.3f, 0.5f),
                   .specular = rgb(0.5f, 0.2f, 0.3f)});
  auto eye = [](float f) {
    const float t = f / 1000.0f;
    const float a = -1.3f + 2.4f * t;
    const float r = 330.0f - 110.0f * std::sin(PI * t);
    return ForgeVec{r * std::cos(a), r * std::sin(a), 60.0f - 80.0f * t + 30.0f * std::sin(TAU * t)};
  };
  auto target = [](float f) {
    const float t = f / 1000.0f;
    return ForgeVec{40.0f * std::sin(TAU * t), 30.0f * std::sin(TAU * 2.0f * t), 10.0f};
  };
  b.Camera(60, 5, 3000, ForgeTrack(0, 1000, 50, eye), ForgeTrack(0, 1000, 50, target));
  save(b, dir, "squid.vnt", textures);
}

// --- dino: a walking dinosaur at dusk ----------------------------------------------

constexpr float DINO_SPEED = 0.75f;  // units per frame
constexpr float DINO_STEP = 120.0f;  // frames per stride

ForgeVec dino_root(float f) {
  const float x = -380.0f + DINO_SPEED * f;
  return {x, 0, 68.0f + 3.0f * std::fabs(std::sin(TAU * f / DINO_STEP))};
}

const ForgeFog kDusk{.mode = 0, .density = 0.0f, .start = 500.0f, .end = 2200.0f, .color = {0.75f, 0.38f, 0.25f, 1}};

struct DinoMaterials {
  int skin, ground, stone, plant;
};

DinoMaterials dino_materials(ForgeSceneBuild& b) {
  DinoMaterials m{};
  m.skin = b.Material({.name = "dino skin",
                       .texture = "dino.jpg",
                       .ambient = rgb(0.3f, 0.25f, 0.25f),
                       .diffuse = rgb(0.95f, 0.9f, 0.85f),
                       .specular = rgb(0.3f, 0.3f, 0.2f),
                       .shine = 20});
  m.ground = b.Material({.name = "ground",
                         .texture = "sand.jpg",
                         .ambient = rgb(0.35f, 0.25f, 0.25f),
                         .diffuse = rgb(0.9f, 0.75f, 0.65f)});
  m.stone = b.Material({.name = "rock",
                        .texture = "stone.jpg",
                        .ambient = rgb(0.25f, 0.2f, 0.2f),
                        .diffuse = rgb(0.6f, 0.5f, 0.5f)});
  m.plant = b.Material({.name = "plant",
                        .texture = "dino.jpg",
                        .ambient = rgb(0.1f, 0.2f, 0.1f),
                        .diffuse = rgb(0.4f, 0.7f, 0.35f)});
  return m;
}

// A body part's track: the walk, the part's place on the body and its own
// movement.
std::vector<_VNT_KEYVECTOR> dino_track(ForgeVec offset, const std::function<ForgeVec(float)>& extra) {
  return ForgeTrack(0, 1000, 10, [=](float f) { return dino_root(f) + offset + extra(f); });
}

// Neck and head, nodding with the stride.
ForgeMesh dino_head() {
  std::vector<ForgeVec> path;
  std::vector<float> radius;
  for (int i = 0; i <= 8; ++i) {
    const float t = static_cast<float>(i) / 8.0f;
    path.push_back({t * 70.0f, 0, 10.0f + 55.0f * std::sin(t * PI * 0.6f)});
    radius.push_back(20.0f - 9.0f * t);
  }
  ForgeMesh head = ForgeTube(path, radius, 10, 2.0f);
  head.Append(ForgeEllipsoid({82, 0, 58}, {26, 13, 14}, 12, 8));
  head.Append(ForgeEllipsoid({88, 0, 48}, {20, 10, 6}, 10, 6));  // jaw
  for (int side = -1; side <= 1; side += 2) {
    ForgeMesh eye = ForgeEllipsoid({90, 11.0f * static_cast<float>(side), 64}, {3, 3, 3}, 6, 4);
    for (auto& t : eye.uv) t = {0.5f, 0.5f};
    head.Append(eye);
  }
  return head;
}

ForgeMesh dino_tail() {
  std::vector<ForgeVec> path;
  std::vector<float> radius;
  for (int i = 0; i <= 10; ++i) {
    const float t = static_cast<float>(i) / 10.0f;
    path.push_back({-t * 150.0f, 0, 5.0f - 30.0f * t * t});
    radius.push_back(24.0f * (1.0f - t) + 1.0f);
  }
  return ForgeTube(path, radius, 10, 3.0f);
}

// Where a foot is against its mount at frame f, for a leg of stride phase
// `phase`: in the stance (c < 0.6) the foot stays put while the body moves
// on; in the swing it lifts and comes forward.
ForgeVec dino_step(float f, float phase) {
  const float c = std::fmod(f / DINO_STEP + phase, 1.0f);
  const float stride = DINO_SPEED * DINO_STEP;
  float dx, dz;
  if (c < 0.6f) {
    dx = stride * (0.5f - c / 0.6f) * 0.6f;
    dz = 0.0f;
  } else {
    const float s = (c - 0.6f) / 0.4f;
    dx = stride * (-0.5f + s) * 0.6f;
    dz = 14.0f * std::sin(PI * s);
  }
  return ForgeVec{dx, 0, dz - 3.0f * std::fabs(std::sin(TAU * f / DINO_STEP))};
}

// The body, modelled around the origin and moved by its track, the head, the
// swinging tail and four legs, each stepping forward in the air and pushing
// back on the ground; the pairs alternate.
void dino_body(ForgeSceneBuild& b, int skin) {
  const ForgeMesh body = ForgeEllipsoid({0, 0, 0}, {62, 30, 34}, 16, 10, 2.0f);
  b.Object("body", body, skin, {.poskeys = dino_track({0, 0, 0}, [](float) { return ForgeVec{0, 0, 0}; }), .fog = &kDusk});
  b.Object("head", dino_head(), skin,
           {.poskeys = dino_track({48, 0, 5}, [](float f) { return ForgeVec{0, 0, 4.0f * std::sin(TAU * f / DINO_STEP * 2.0f)}; }),
            .fog = &kDusk});
  b.Object("tail", dino_tail(), skin,
           {.poskeys = dino_track({-45, 0, 0}, [](float f) { return ForgeVec{0, 12.0f * std::sin(TAU * f / DINO_STEP), 0}; }),
            .fog = &kDusk});
  for (int k = 0; k < 4; ++k) {
    const bool front = k < 2;
    const float side = k % 2 ? 1.0f : -1.0f;
    const float phase = (k == 0 || k == 3) ? 0.0f : 0.5f;
    const float len = front ? 50.0f : 64.0f;
    std::vector<ForgeVec> path = {{0, 0, 0}, {front ? 4.0f : -6.0f, 0, -len * 0.5f}, {0, 0, -len}, {10, 0, -len - 2}};
    std::vector<float> radius = {front ? 9.0f : 16.0f, front ? 7.0f : 11.0f, 6.0f, 5.0f};
    const ForgeVec mount{front ? 35.0f : -30.0f, side * 22.0f, front ? -10.0f : 0.0f};
    b.Object(std::string("leg ") + std::to_string(k), ForgeTube(path, radius, 8), skin,
             {.poskeys = dino_track(mount, [=](float f) { return dino_step(f, phase); }), .fog = &kDusk});
  }
}

// A cycad at (x, y): a trunk and a crown of seven leaves turned by `turn`.
ForgeMesh cycad(float x, float y, float turn) {
  ForgeMesh tree = ForgeTube({{x, y, 0}, {x + 5, y, 60}, {x + 8, y, 110}}, {10, 8, 6}, 8);
  for (int l = 0; l < 7; ++l) {
    const float a = TAU * static_cast<float>(l) / 7.0f + turn;
    std::vector<ForgeVec> leaf;
    std::vector<float> r;
    for (int i = 0; i <= 4; ++i) {
      const float t = static_cast<float>(i) / 4.0f;
      leaf.push_back({x + 8 + std::cos(a) * 70.0f * t, y + std::sin(a) * 70.0f * t, 110 + 30.0f * std::sin(PI * t * 0.7f) - 20.0f * t});
      r.push_back(7.0f * std::sin(PI * (0.1f + 0.8f * t)) + 0.5f);
    }
    tree.Append(ForgeTube(leaf, r, 4));
  }
  return tree;
}

// The ground, rising away from the path, and rocks and cycads along it.
void dino_land(ForgeSceneBuild& b, const DinoMaterials& m) {
  b.Object("ground",
           ForgeGrid(-1600, -1600, 1600, 1600, 40, 14.0f,
                     [](float x, float y) {
                       const float dy = std::fabs(y);
                       return dy < 150.0f ? 0.0f : (dy - 150.0f) * 0.08f * (1.0f + std::sin(x * 0.004f));
                     }),
           m.ground, {.fog = &kDusk});
  for (int k = 0; k < 14; ++k) {
    const float x = -1100.0f + 190.0f * static_cast<float>(k);
    const float y = (k % 2 ? 1.0f : -1.0f) * (230.0f + 90.0f * std::fabs(std::sin(static_cast<float>(k) * 1.7f)));
    if (k % 3 == 0) {
      const float r = 25.0f + 20.0f * std::fabs(std::sin(static_cast<float>(k)));
      b.Object("rock " + std::to_string(k), ForgeEllipsoid({x, y, r * 0.3f}, {r * 1.3f, r, r * 0.8f}, 8, 5), m.stone,
               {.fog = &kDusk});
    } else {
      b.Object("tree " + std::to_string(k), cycad(x, y, static_cast<float>(k)), m.plant, {.fog = &kDusk});
    }
  }
}

// Alongside, then ahead of it looking back, then behind as it walks into
// the dusk.
ForgeVec dino_eye(float f) {
  const float t = f / 1000.0f;
  const ForgeVec r = dino_root(f);
  const float a = -PI * 0.5f - 0.5f + 1.9f * t;
  const float d = 330.0f - 60.0f * std::sin(PI * t);
  return ForgeVec{r.x + d * std::cos(a) + 120.0f * t, d * std::sin(a), 90.0f + 40.0f * std::sin(PI * t)};
}

void dino_scene(const fs::path& dir, std::set<std::string>& textures) {
  ForgeSceneBuild b("dino");
  const DinoMaterials m = dino_materials(b);
  dino_body(b, m.skin);
  dino_land(b, m);
  b.Light("sun", {.pos = {900, 300, 350}, .ambient = rgb(0.25f, 0.15f, 0.15f), .diffuse = rgb(1.0f, 0.75f, 0.5f),
                  .specular = rgb(0.6f, 0.5f, 0.3f)});
  b.Light("sky", {.pos = {-500, -600, 800}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.35f, 0.3f, 0.6f),
                  .specular = rgb(0, 0, 0)});
  auto target = [](float f) { return dino_root(f) + ForgeVec{30, 0, 20}; };
  b.Camera(58, 5, 5000, ForgeTrack(0, 1000, 25, dino_eye), ForgeTrack(0, 1000, 25, target));
  save(b, dir, "dino.vnt", textures);
}

// --- worm: a segmented worm crawling past glowing vents ---------------------------------

constexpr int WORM_SEGMENTS = 16;
constexpr float WORM_LAST_FRAME = 490.0f;

ForgeVec worm_path(float s) {  // s: distance along the crawl
  return {-700.0f + s, 140.0f * std::sin(s / 170.0f), 0};
}

const ForgeFog kHaze{.mode = 0, .density = 0.0f, .start = 300.0f, .end = 1600.0f, .color = {0.08f, 0.03f, 0.06f, 1}};

// The worm: segments following the path `crawl` units a frame apart in
// time, the head with mandibles; a wave of arching runs from head to tail.
void worm_segments(ForgeSceneBuild& b, int skin, int head, float crawl) {
  for (int k = 0; k < WORM_SEGMENTS; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(WORM_SEGMENTS - 1);
    const float r = k == 0 ? 24.0f : 26.0f - 14.0f * t;
    const float gap = 30.0f;
    ForgeMesh m = ForgeEllipsoid({0, 0, 0}, {r * 1.15f, r, r}, 14, 8);
    if (k == 0)  // mandibles
      for (int side = -1; side <= 1; side += 2)
        m.Append(ForgeTube({{r * 0.8f, 8.0f * static_cast<float>(side), -4}, {r + 12, 10.0f * static_cast<float>(side), -8},
                            {r + 18, 2.0f * static_cast<float>(side), -10}},
                           {4, 3, 0.5f}, 5));
    b.Object("segment " + std::to_string(k), m, k == 0 ? head : skin,
             {.poskeys = ForgeTrack(0, static_cast<int>(WORM_LAST_FRAME), 5,
                                    [=](float f) {
                                      const float s = crawl * f - gap * static_cast<float>(k);
                                      ForgeVec p = worm_path(s);
                                      // A wave of arching runs from head to tail.
                                      const float lift = std::max(0.0f, std::sin(s / 45.0f - f * 0.18f));
                                      p.z = r + 22.0f * lift * lift;
                                      return p;
                                    }),
              .fog = &kHaze});
  }
}

// Vents along the way: each a glowing mound that emits sparks straight up.
void vents(ForgeSceneBuild& b, int vent) {
  static const ForgeEmitterDesc sparks{.delta = {0, 0, 2.2f},
                                       .spread = {1.6f, 1.6f, 0.8f},
                                       .color = rgb(0.9f, 0.45f, 0.15f),
                                       .colorattrib = 3,
                                       .power = 1.0f,
                                       .deltapower = 0.018f,
                                       .size = 9.0f,
                                       .perupdate = 5};
  for (int k = 0; k < 6; ++k) {
    const float s = 150.0f + 230.0f * static_cast<float>(k);
    ForgeVec p = worm_path(s);
    p.y += (k % 2 ? 1.0f : -1.0f) * 95.0f;
    ForgeMesh mound = ForgeTube({{0, 0, -4}, {0, 0, 10}, {0, 0, 18}}, {26, 14, 8}, 12);
    b.Object("vent " + std::to_string(k), mound, vent, {.pivot = p, .poskeys = {}, .emitter = &sparks});
  }
}

void worm_scene(const fs::path& dir, std::set<std::string>& textures) {
  ForgeSceneBuild b("worm");
  const int skin = b.Material({.name = "worm skin",
                               .texture = "worm.jpg",
                               .ambient = rgb(0.3f, 0.2f, 0.3f),
                               .diffuse = rgb(1, 0.9f, 1),
                               .specular = rgb(0.8f, 0.7f, 0.8f),
                               .shine = 40});
  const int head = b.Material({.name = "worm head",
                               .texture = "worm.jpg",
                               .envmap = "envmap.jpg",
                               .ambient = rgb(0.3f, 0.1f, 0.1f),
                               .diffuse = rgb(0.9f, 0.5f, 0.4f),
                               .specular = rgb(1, 1, 1),
                               .shine = 60});
  const int rock = b.Material({.name = "rock",
                               .texture = "rock.jpg",
                               .ambient = rgb(0.5f, 0.4f, 0.4f),
                               .diffuse = rgb(0.7f, 0.6f, 0.6f),
                               .utile = 1.0f});
  const int vent = b.Material({.name = "vent glow",
                               .ambient = rgb(1.0f, 0.45f, 0.1f),
                               .lit = false});
  const float crawl = 1400.0f / WORM_LAST_FRAME;  // units per frame
  worm_segments(b, skin, head, crawl);
  vents(b, vent);
  b.Object("ground",
           ForgeGrid(-1400, -1200, 1400, 1200, 40, 10.0f,
                     [](float x, float y) { return -6.0f + 10.0f * std::sin(x * 0.011f) * std::sin(y * 0.013f); }),
           rock, {.fog = &kHaze});
  b.Light("moon", {.pos = {-300, -500, 700}, .ambient = rgb(0.15f, 0.12f, 0.18f), .diffuse = rgb(0.5f, 0.55f, 0.9f),
                   .specular = rgb(0.6f, 0.6f, 1.0f)});
  b.Light("vents", {.pos = {0, 0, 120}, .ambient = rgb(0, 0, 0), .diffuse = rgb(1.0f, 0.5f, 0.2f),
                    .specular = rgb(1.0f, 0.6f, 0.3f),
                    .poskeys = ForgeTrack(0, static_cast<int>(WORM_LAST_FRAME), 10, [=](float f) {
                      ForgeVec p = worm_path(crawl * f + 60.0f);
                      p.z = 120;
                      return p;
                    })});
  auto eye = [=](float f) {
    const float t = f / WORM_LAST_FRAME;
    const ForgeVec h = worm_path(crawl * f);
    const float a = -PI * 0.5f - 0.9f + 1.6f * t;
    const float d = 360.0f - 80.0f * std::sin(PI * t);
    return ForgeVec{h.x + d * std::cos(a), h.y + d * std::sin(a), 170.0f - 70.0f * std::sin(PI * t)};
  };
  auto target = [=](float f) {
    ForgeVec p = worm_path(crawl * f - 150.0f);
    p.z = 20;
    return p;
  };
  b.Camera(60, 5, 4000, ForgeTrack(0, static_cast<int>(WORM_LAST_FRAME), 10, eye),
           ForgeTrack(0, static_cast<int>(WORM_LAST_FRAME), 10, target));
  save(b, dir, "worm.vnt", textures);
}

// --- pyramid: the last image ------------------------------------------------------

void pyramid_scene(const fs::path& dir, std::set<std::string>& textures) {
  ForgeSceneBuild b("pyramid");
  const int stone = b.Material({.name = "sandstone",
                                .texture = "stone.jpg",
                                .ambient = rgb(0.35f, 0.28f, 0.2f),
                                .diffuse = rgb(1.0f, 0.9f, 0.75f),
                                .specular = rgb(0.4f, 0.35f, 0.3f),
                                .shine = 15});
  const int gold = b.Material({.name = "gold",
                               .envmap = "envmap.jpg",
                               .ambient = rgb(0.4f, 0.3f, 0.05f),
                               .diffuse = rgb(1.0f, 0.8f, 0.3f),
                               .specular = rgb(1, 1, 0.8f),
                               .shine = 80});
  const int glow = b.Material({.name = "glow", .ambient = rgb(1.0f, 0.85f, 0.5f), .lit = false, .blend = 1, .depthtest = 1});
  // Object 0: the pyramid, its pivot on its vertical axis so the timeline's
  // rotation about Z spins it in place.
  {
    ForgeMesh m;
    const float h = 150.0f, w = 110.0f;
    const ForgeVec apex{0, 0, h};
    const ForgeVec base[4] = {{-w, -w, 0}, {w, -w, 0}, {w, w, 0}, {-w, w, 0}};
    for (int k = 0; k < 4; ++k) {
      const ForgeVec a = base[k], c = base[(k + 1) % 4];
      const ForgeVec normal = ForgeNormalize(ForgeCross(c - a, apex - a));
      const int32_t ia = m.Vertex(a, normal, 0, 1), ic = m.Vertex(c, normal, 1, 1), it = m.Vertex(apex, normal, 0.5f, 0);
      m.Tri(ia, ic, it);
    }
    m.FlatQuad(base[3], base[2], base[1], base[0]);
    b.Object("pyramid", m, stone, {});
  }
  // Rotation-symmetric companions that fall with it: a golden ring around
  // the base and a light above the apex.
  {
    ForgeMesh ring = ForgeTorus(185, 6, 64, 10);
    ring.Translate({0, 0, 30});
    b.Object("ring", ring, gold, {});
  }
  b.Object("light", ForgeEllipsoid({0, 0, 195}, {14, 14, 14}, 12, 8), glow, {});
  b.Light("sun", {.pos = {-400, -500, 600}, .ambient = rgb(0.25f, 0.2f, 0.2f), .diffuse = rgb(1.0f, 0.85f, 0.6f),
                  .specular = rgb(1, 0.9f, 0.7f)});
  b.Light("rim", {.pos = {400, 400, 200}, .ambient = rgb(0, 0, 0), .diffuse = rgb(0.5f, 0.3f, 0.6f),
                  .specular = rgb(0.5f, 0.4f, 0.6f)});
  b.Camera(55, 5, 4000, {ForgeKey(0, {0, -560, 170})}, {ForgeKey(0, {0, 0, 120})});
  save(b, dir, "pyramid.vnt", textures);
}

}  // namespace

std::set<std::string> ForgeWriteScenes(const fs::path& dir) {
  std::set<std::string> textures;
  particle_scene(dir, textures);
  sphere_scene(dir, textures);
  gears_scene(dir, textures);
  dino_scene(dir, textures);
  worm_scene(dir, textures);
  pyramid_scene(dir, textures);
  squid_scene(dir, textures);
  return textures;
}
