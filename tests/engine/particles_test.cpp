// The particle system: pool, emission, slot search, velocity spread, the
// colour and size bits, the camera-facing sprite and the early return.
#include "render_fixture.h"
#include "gl_recorder.h"

#include "Base.h"
#include "anim.h"
#include "particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <set>

namespace {

// A scene with one emitter object (index 0) of `newparticle` per update and a
// pool of `pool` records; the camera looks along -X as in every render test.
struct Emitter {
  TestSceneBuilder b;
  TestScene s;
  Emitter(int32_t newparticle, int32_t pool, int emitters = 1) {
    for (int i = 0; i < emitters; ++i) {
      const int32_t o = b.Object(TestQuad(0, -0.1f, -0.1f, 0.1f, 0.1f), b.Material(), "e" + std::to_string(i));
      b.object(o).visible = 0;
      _VNT_PARTICLEDATA& p = b.object(o).particle;
      p.particleenabled = 1;
      p.newparticle = newparticle;
      p.power = 10;
      p.deltapower = 1;
      p.color = {1, 0.5f, 0.25f};
      p.size = 1;
    }
    b.Load(s.s);
    SetupParticles(s.s, pool);
    CameraEye = {10, 0, 0};
    CameraTarget = {0, 0, 0};
  }
  _VNT_PARTICLEDATA& emitter(int i = 0) { return s.s.objects[i].particle; }
  _VNT_PARTICLE& slot(int k) { return s.s.particles[k]; }
  int live() const {
    int n = 0;
    for (int k = 0; k < s.s.particlecount; ++k) n += !s.s.particles[k].free;
    return n;
  }
};

TEST(SetupParticles, AllocatesAFreePoolUnderTheSceneLabel) {
  TestFrameStart();
  Emitter e(0, 7);
  EXPECT_EQ(e.s.s.particlecount, 7);
  ASSERT_NE(e.s.s.particles, nullptr);
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(e.slot(k).free);
  FreeParticles(e.s.s);
  EXPECT_EQ(e.s.s.particles, nullptr);
  EXPECT_EQ(e.s.s.particlecount, 0);
}

TEST(UpdateParticles, FullPoolOverwritesTheLastSlot) {
  TestFrameStart();
  Emitter e(3, 3, 2);
  e.emitter(0).deltapower = 0;
  e.emitter(1).deltapower = 0;
  e.s.s.objects[1].pivot = {0, 1, 0};
  UpdateParticles(e.s.s, 0);
  // Object 0 fills slots 0..2; object 1's three particles all land in slot 2,
  // the last one staying.
  EXPECT_EQ(e.slot(0).object, 0);
  EXPECT_EQ(e.slot(1).object, 0);
  EXPECT_EQ(e.slot(2).object, 1);
  EXPECT_EQ(e.live(), 3);
  EXPECT_EQ(ParticleCount, 3);
}

TEST(UpdateParticles, FirstFreeSlotIsTakenFirst) {
  TestFrameStart();
  Emitter e(1, 4);
  e.emitter().deltapower = 0;
  e.slot(0).free = 0;
  e.slot(0).object = 0;
  e.slot(0).power = 5;
  e.slot(2).free = 0;
  e.slot(2).object = 0;
  e.slot(2).power = 5;
  e.emitter().newparticle = 2;
  e.emitter().color = {0, 1, 0};
  UpdateParticles(e.s.s, 0);
  EXPECT_EQ(e.slot(1).color.g, 1.0f);
  EXPECT_EQ(e.slot(3).color.g, 1.0f);
}

TEST(UpdateParticles, PowerAndDeltaPower) {
  struct Case {
    float power, deltapower;
    int updates;
    bool alive;
  };
  const Case cases[] = {
      {5, 0, 50, true},     // never weakens
      {5, -1, 50, true},    // grows
      {0, 1, 1, false},     // drawn once, freed in the same call
      {-1, 0, 1, false},
      {3, 1, 2, true},      // 3 -> 2 -> 1
      {3, 1, 3, false},     // -> 0: free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "power " << c.power << " delta " << c.deltapower);
    TestFrameStart();
    Emitter e(1, 4);
    e.emitter().power = c.power;
    e.emitter().deltapower = c.deltapower;
    UpdateParticles(e.s.s, 0);
    EXPECT_EQ(ParticleCount, 1);  // drawn in the call that emitted it
    e.emitter().newparticle = 0;
    for (int i = 1; i < c.updates; ++i) UpdateParticles(e.s.s, 0);
    EXPECT_EQ(!e.slot(0).free, c.alive);
  }
}

TEST(UpdateParticles, EmitsFromThePivotWithoutKeysAndFromTheTrackWithThem) {
  TestFrameStart();
  Emitter e(1, 4, 2);
  e.s.s.objects[0].pivot = {1, 2, 3};
  e.emitter(0).deltavector = {0.5f, 0, 0};
  e.emitter(1).newparticle = 0;
  UpdateParticles(e.s.s, 0);
  // Drawn at the pivot, then moved by its velocity.
  EXPECT_EQ(e.slot(0).position.x, 1.5f);
  EXPECT_EQ(e.slot(0).position.y, 2.0f);
  EXPECT_EQ(e.slot(0).position.z, 3.0f);
  EXPECT_EQ(e.slot(0).velocity.x, 0.5f);
}

TEST(UpdateParticles, EmitterTrackPlusPivot) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -0.1f, -0.1f, 0.1f, 0.1f), b.Material());
  b.ObjectKeys(o, {{0, 0, 0, 0}, {10, 0, 10, 0}});
  b.object(o).pivot = {0, 0, 1};
  b.object(o).particle.particleenabled = 1;
  b.object(o).particle.newparticle = 1;
  b.object(o).particle.power = 1;
  b.object(o).particle.deltapower = 0;
  TestScene s(b);
  SetupParticles(s.s, 2);
  CameraEye = {10, 0, 0};
  CameraTarget = {0, 0, 0};
  UpdateParticles(s.s, 5);
  EXPECT_EQ(s.s.particles[0].position.y, 5.0f);
  EXPECT_EQ(s.s.particles[0].position.z, 1.0f);
}

TEST(UpdateParticles, ColourAndSizeBits) {
  // A live particle at a quarter of its emitter's power (f = 0.25), colour
  // (1, 0.5, 0.25), emitter size 2.
  struct Case {
    uint8_t bits;
    float colour;  // factor of the last colour call
    int colour_calls;
    float size;
  };
  const Case cases[] = {
      {0, 1, 1, 2},         {1, 0.25f, 2, 2},    {2, 1, 1, 0.5f},  {3, 0.25f, 2, 0.5f},
      {4, 0.75f, 2, 2},     {5, 0.75f, 3, 2},    {8, 1, 1, 1.5f},  {10, 1, 1, 1.5f},
      {15, 0.75f, 3, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colorattrib " << int{c.bits});
    TestFrameStart();
    Emitter e(0, 2);
    e.emitter().power = 10;
    e.emitter().size = 2;
    _VNT_PARTICLE& p = e.slot(0);
    p = {};
    p.free = 0;
    p.object = 0;
    p.power = 2.5f;
    p.deltapower = 0;
    p.color = {1, 0.5f, 0.25f};
    p.colorattrib = c.bits;
    p.position = {0, 1, 2};
    GLHookScope hooks;
    UpdateParticles(e.s.s, 0);
    const std::vector<GLCall> colours = GLCallsNamed("glColor3f");
    ASSERT_EQ(colours.size(), static_cast<size_t>(c.colour_calls));
    EXPECT_FLOAT_EQ(static_cast<float>(colours.back().arg(0)), c.colour);
    EXPECT_FLOAT_EQ(static_cast<float>(colours.back().arg(1)), c.colour * 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(colours.back().arg(2)), c.colour * 0.25f);
    // The camera looks along -X: right = (0, 0, 1)... the first corner is
    // C - s R, the second C - s U with U = (0, 1, 0).
    const std::vector<GLCall> v = GLCallsNamed("glVertex3f");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(static_cast<float>(v[1].arg(1)), 1 - c.size);
    EXPECT_FLOAT_EQ(static_cast<float>(v[2].arg(1)), 1 + c.size);
    const std::vector<GLCall> tc = GLCallsNamed("glTexCoord2f");
    ASSERT_EQ(tc.size(), 4u);
    EXPECT_EQ(tc[1].arg(0), 1);
    EXPECT_EQ(tc[1].arg(1), 0);
  }
}

TEST(UpdateParticles, EmitterWithoutPowerFadesToZero) {
  TestFrameStart();
  Emitter e(0, 2);
  e.emitter().power = 0;
  _VNT_PARTICLE& p = e.slot(0);
  p = {};
  p.free = 0;
  p.power = 3;
  p.color = {1, 1, 1};
  p.colorattrib = 1;
  GLHookScope hooks;
  UpdateParticles(e.s.s, 0);
  const std::vector<GLCall> colours = GLCallsNamed("glColor3f");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[1].arg(0), 0.0);
}

TEST(UpdateParticles, LookingAlongYReturnsWithTheDepthMaskBack) {
  TestFrameStart();
  Emitter e(2, 4);
  UpdateParticles(e.s.s, 0);
  const _VNT_VECTOR before = e.slot(0).position;
  CameraEye = {0, 10, 0};
  CameraTarget = {0, 0, 0};
  GLDEPTHMASK(GL_FALSE);
  UpdateParticles(e.s.s, 0);
  EXPECT_EQ(e.live(), 2);  // nothing emitted
  EXPECT_EQ(e.slot(0).position.x, before.x);
  GLboolean mask = GL_FALSE;
  GLGETBOOLEANV(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_TRUE);
}

TEST(UpdateParticles, NoNewParticlesButTheOldOnesMove) {
  TestFrameStart();
  Emitter e(1, 4);
  e.emitter().deltavector = {0, 0, 1};
  UpdateParticles(e.s.s, 0);
  e.emitter().newparticle = 0;
  UpdateParticles(e.s.s, 0);
  EXPECT_EQ(e.live(), 1);
  EXPECT_EQ(e.slot(0).position.z, 2.0f);
}

TEST(UpdateParticles, EmptyPoolEmitsNothing) {
  TestFrameStart();
  Emitter e(5, 0);
  UpdateParticles(e.s.s, 0);
  EXPECT_EQ(ParticleCount, 0);
}

TEST(ParticleVelocity, SpreadDrawRoundsHalvesToEvenAndStaysInRange) {
  ParticleRandomSeed(PARTICLE_RANDOM_SEED);
  // n = round(10000 s), m = round(5000 s), from the exact float value: no
  // float spread is an exact half there, so the rounding follows the digits
  // past the decimal ones. 0.00004f: n 0, no offset.
  EXPECT_EQ(ParticleVelocity(1.0f, 0.00004f), 1.0f);
  EXPECT_EQ(ParticleVelocity(1.0f, 0.0f), 1.0f);
  std::set<float> seen;
  // 0.00015f is 1.50000007e-4: n 2, m 1 -> offsets -0.0001, 0.
  for (int i = 0; i < 200; ++i) seen.insert(ParticleVelocity(0.0f, 0.00015f));
  EXPECT_EQ(seen, (std::set<float>{-0.0001f, 0.0f}));
  seen.clear();
  // 0.00025f is 2.50000012e-4: n 3, m 1 -> -0.0001, 0, 0.0001.
  for (int i = 0; i < 200; ++i) seen.insert(ParticleVelocity(0.0f, 0.00025f));
  EXPECT_EQ(seen, (std::set<float>{-0.0001f, 0.0f, 0.0001f}));
  for (int i = 0; i < 1000; ++i) {
    const float v = ParticleVelocity(2.0f, 0.5f);
    EXPECT_GE(v, 1.75f);
    EXPECT_LT(v, 2.25f);
  }
}

TEST(ParticleVelocity, ThreeDrawsInXYZOrderFromTheFixedSequence) {
  TestFrameStart();
  Emitter e(1, 2);
  e.emitter().deltavectorspread = {1, 1, 1};
  ParticleRandomSeed(PARTICLE_RANDOM_SEED);
  const float x = static_cast<float>(static_cast<double>(ParticleRandom(10000)) / 10000.0 - 0.5);
  const float y = static_cast<float>(static_cast<double>(ParticleRandom(10000)) / 10000.0 - 0.5);
  const float z = static_cast<float>(static_cast<double>(ParticleRandom(10000)) / 10000.0 - 0.5);
  ParticleRandomSeed(PARTICLE_RANDOM_SEED);
  UpdateParticles(e.s.s, 0);
  EXPECT_EQ(e.slot(0).velocity.x, x);
  EXPECT_EQ(e.slot(0).velocity.y, y);
  EXPECT_EQ(e.slot(0).velocity.z, z);
}

TEST(ParticleRandom, IsUniformOverItsRange) {
  ParticleRandomSeed(1);
  int counts[7] = {};
  for (int i = 0; i < 70000; ++i) ++counts[ParticleRandom(7)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 400);
  EXPECT_EQ(ParticleRandom(1), 0u);
  // The same seed gives the same sequence.
  ParticleRandomSeed(42);
  const uint64_t a = ParticleRandomNext();
  ParticleRandomSeed(42);
  EXPECT_EQ(ParticleRandomNext(), a);
}

// A 16 x 16 white dot fading to black at its edge.
GLuint DotTexture() {
  uint8_t px[16 * 16 * 4];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float dx = (static_cast<float>(x) - 7.5f) / 7.5f, dy = (static_cast<float>(y) - 7.5f) / 7.5f;
      const float v = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      for (int c = 0; c < 4; ++c) px[(y * 16 + x) * 4 + c] = static_cast<uint8_t>(255 * v);
    }
  return TestTexture(16, 16, GL_RGBA, px, GL_LINEAR);
}

TEST(UpdateParticles, DrawsAdditiveSprites) {
  TestFrameStart();
  Emitter e(1, 50);
  const GLuint dot = DotTexture();
  e.emitter().particletex = static_cast<int32_t>(dot);
  e.emitter().deltavector = {0, 0.2f, 0.1f};
  e.emitter().deltavectorspread = {0, 0.2f, 0.2f};
  e.emitter().power = 30;
  e.emitter().colorattrib = 1;
  e.emitter().size = 0.5f;
  e.emitter().color = {1, 0.6f, 0.2f};
  ParticleRandomSeed(PARTICLE_RANDOM_SEED);
  for (int i = 0; i < 30; ++i) {
    ClearScreen();
    RenderScene(e.s.s, 0);
    GLMATRIXMODE(GL_TEXTURE);
    GLLOADIDENTITY();
    GLMATRIXMODE(GL_MODELVIEW);
    UpdateParticles(e.s.s, 0);
  }
  GLDISABLE(GL_TEXTURE_2D);
  // The newest particle sits on the emitter at the centre.
  EXPECT_GT(Red(TestReadPixel(400, 300)), 100);
  TestWritePng("particles");
  GLDELETETEXTURES(1, &dot);
}

}  // namespace

namespace {

// Two emitters with spread, fading and a pool small enough to fill: the
// step must leave pool and generator exactly as the drawn update does,
// including the frames where the camera looks along Y and nothing happens.
void run_frames(Emitter& e, bool draw) {
  ParticleRandomSeed(PARTICLE_RANDOM_SEED);
  for (int f = 0; f < 40; ++f) {
    const bool along_y = f % 13 == 5;
    CameraEye = along_y ? _VNT_VECTOR{0, 10, 0} : _VNT_VECTOR{10, 0, 0};
    CameraTarget = {0, 0, 0};
    if (draw)
      UpdateParticles(e.s.s, static_cast<float>(f));
    else
      StepParticles(e.s.s, static_cast<float>(f));
  }
}

}  // namespace

TEST(StepParticles, LeavesPoolAndGeneratorExactlyAsTheDrawnUpdate) {
  TestFrameStart();
  auto make = [] {
    auto e = std::make_unique<Emitter>(3, 50, 2);
    for (int i = 0; i < 2; ++i) {
      e->emitter(i).deltavectorspread = {0.5f, 0.25f, 0.125f};
      e->emitter(i).deltavector = {0, 0, 0.1f * static_cast<float>(i + 1)};
      e->emitter(i).colorattrib = 1 | 2;
    }
    return e;
  };
  auto drawn = make();
  run_frames(*drawn, true);
  const uint64_t next_drawn = ParticleRandomNext();
  auto stepped = make();
  const int drawn_count = ParticleCount;
  run_frames(*stepped, false);
  EXPECT_EQ(ParticleCount, drawn_count) << "the step draws nothing and counts nothing";
  EXPECT_EQ(ParticleRandomNext(), next_drawn);
  ASSERT_EQ(stepped->live(), drawn->live());
  EXPECT_GT(drawn->live(), 10);
  for (int k = 0; k < 50; ++k) {
    const _VNT_PARTICLE& a = drawn->slot(k);
    const _VNT_PARTICLE& b = stepped->slot(k);
    ASSERT_EQ(a.free, b.free) << k;
    if (a.free) continue;
    // Exactly equal: the same float operations in the same order.
    EXPECT_EQ(a.position.x, b.position.x) << k;
    EXPECT_EQ(a.position.y, b.position.y) << k;
    EXPECT_EQ(a.position.z, b.position.z) << k;
    EXPECT_EQ(a.velocity.x, b.velocity.x) << k;
    EXPECT_EQ(a.velocity.y, b.velocity.y) << k;
    EXPECT_EQ(a.velocity.z, b.velocity.z) << k;
    EXPECT_EQ(a.power, b.power) << k;
    EXPECT_EQ(a.object, b.object) << k;
  }
}

TEST(ResetParticles, FreesEveryRecordAndKeepsThePool) {
  TestFrameStart();
  Emitter e(3, 8);
  UpdateParticles(e.s.s, 0);
  ASSERT_EQ(e.live(), 3);
  _VNT_PARTICLE* pool = e.s.s.particles;
  ResetParticles(e.s.s);
  EXPECT_EQ(e.live(), 0);
  EXPECT_EQ(e.s.s.particles, pool);
  EXPECT_EQ(e.s.s.particlecount, 8);
}
