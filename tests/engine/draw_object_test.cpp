// Object drawing in a real GL context: transform, distance test, texture
// state, texture matrix, fog, environment layer, statistics.
#include "render_fixture.h"
#include "gl_recorder.h"

#include "anim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

GLint Integer(GLenum what) {
  GLint v = -1;
  GLGETINTEGERV(what, &v);
  return v;
}

// A 2 x 2 RGBA texture of one colour.
GLuint SolidTexture(uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t px[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
  return TestTexture(2, 2, GL_RGBA, px, GL_NEAREST);
}

// The modelview matrix current at the object's glDrawElements.
GLfloat DrawMatrix[16];
decltype(GLDRAWELEMENTS) RealDrawElements;
void CaptureDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  GLint saved = 0;
  GLGETINTEGERV(GL_MATRIX_MODE, &saved);
  GLGETFLOATV(GL_MODELVIEW_MATRIX, DrawMatrix);
  RealDrawElements(mode, count, type, indices);
}

TEST(DrawObject, ObjectScaleThenOffsetInObjectSpace) {
  TestFrameStart();
  TestSceneBuilder b;
  b.Object(TestQuad(0, 0, 0, 10, 10), b.Material());
  TestScene s(b);
  ObjectScale = {0.1f, 0.1f, 0.1f};
  ObjectOffset = {20, 0, 0};
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  RealDrawElements = GLDRAWELEMENTS;
  GLDRAWELEMENTS = CaptureDrawElements;
  DrawObject(s.s, 0, 0);
  GLDRAWELEMENTS = RealDrawElements;
  // Column-major: the vertex (1, 0, 0) goes to M * (1, 0, 0, 1).
  const float x = DrawMatrix[0] * 1 + DrawMatrix[12];
  const float y = DrawMatrix[1] * 1 + DrawMatrix[13];
  const float z = DrawMatrix[2] * 1 + DrawMatrix[14];
  EXPECT_FLOAT_EQ(x, 20.1f);
  EXPECT_FLOAT_EQ(y, 0);
  EXPECT_FLOAT_EQ(z, 0);
  Engine_init();

  // On screen: the quad 0..10 becomes 0..1, then moves to 5..6 along y.
  TestFrameStart();
  ObjectScale = {0.1f, 0.1f, 0.1f};
  ObjectOffset = {0, 5, 0};
  RenderScene(s.s, 0);
  EXPECT_EQ(Red(TestReadPixel(TestPixelX(5.5f), TestPixelY(0.5f))), 255);
  EXPECT_EQ(Red(TestReadPixel(TestPixelX(4.5f), TestPixelY(0.5f))), 0);
  EXPECT_EQ(Red(TestReadPixel(TestPixelX(6.5f), TestPixelY(0.5f))), 0);
  Engine_init();
}

TEST(DrawObject, TurnsAboutItsPivotAfterItsTrack) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, 1, -0.5f, 3, 0.5f), b.Material());
  b.object(o).pivot = {0, 1, 0};
  b.ObjectKeys(o, {{0, 0, 0, 0}, {10, 0, 0, 4}});
  TestScene s(b);
  s.s.objects[o].rotation = {90, 0, 0};  // about X: y goes to z
  RenderScene(s.s, 5);                   // the track lifts it by 2
  // Pivot (0, 1, 0): the arm from y = 1 to 3 now points up from z = 0 to 2,
  // lifted to 2..4.
  EXPECT_EQ(Red(TestReadPixel(TestPixelX(1), TestPixelY(3))), 255);
  EXPECT_EQ(Red(TestReadPixel(TestPixelX(2), TestPixelY(2))), 0);
}

TEST(DrawObject, DistanceModeOneDrawsUpToTheDrawDistance) {
  // The eye is at (10, 0, 0); pivots (10 - d, 0, 0) lie at distance d.
  struct Case {
    uint8_t mode;
    float distance;
    bool drawn;
  };
  const Case cases[] = {{1, 8.0f, true}, {1, 8.001f, false}, {0, 100.0f, true}, {2, 0.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " distance " << c.distance);
    TestFrameStart();
    TestSceneBuilder b;
    const int32_t o = b.Object(TestQuad(0, -1, -1, 1, 1), b.Material());
    b.object(o).distancemode = c.mode;
    b.object(o).pivot = {10 - c.distance, 0, 0};
    b.material(b.object(o).material).utile = 3;
    TestScene s(b);
    s.s.drawdistance = 8;
    GLHookScope hooks;
    RenderScene(s.s, 0);
    EXPECT_EQ(Red(TestReadPixel(400, 300)), c.drawn ? 255 : 0);
    EXPECT_EQ(ObjectCount, c.drawn ? 1 : 0);
    EXPECT_EQ(TriangleCount, c.drawn ? 2 : 0);
    EXPECT_EQ(GLCallsNamed("glPushMatrix").size(), 1u);
    EXPECT_EQ(GLCallsNamed("glPopMatrix").size(), 1u);
    // The texture matrix is only touched for a drawn object.
    GLfloat tm[16];
    GLGETFLOATV(GL_TEXTURE_MATRIX, tm);
    EXPECT_EQ(tm[0], c.drawn ? 3.0f : 1.0f);
  }
}

TEST(DrawObject, TextureWrapClampsOnlyForOne) {
  TestFrameStart();
  const GLuint tex = SolidTexture(255, 255, 255);
  const std::pair<uint8_t, GLint> cases[] = {{0, GL_REPEAT}, {1, GL_CLAMP_TO_EDGE}, {2, GL_REPEAT}};
  for (const auto& [wrap, expected] : cases) {
    TestSceneBuilder b;
    const int32_t o = b.Object(TestQuad(0, -1, -1, 1, 1), b.Material());
    b.material(b.object(o).material).textured = 1;
    b.material(b.object(o).material).texturewrap = wrap;
    TestScene s(b);
    s.s.materials[0].texture = static_cast<int32_t>(tex);
    RenderScene(s.s, 0);
    GLint ws = 0, wt = 0;
    GLBINDTEXTURE(GL_TEXTURE_2D, tex);
    GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &ws);
    GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wt);
    EXPECT_EQ(ws, expected) << "texturewrap " << int{wrap};
    EXPECT_EQ(wt, expected) << "texturewrap " << int{wrap};
  }
  GLDELETETEXTURES(1, &tex);
}

TEST(DrawObject, TextureMatrixTilesAndScrollsWithTheFrame) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -1, -1, 1, 1), b.Material());
  b.material(b.object(o).material).utile = 2;
  b.material(b.object(o).material).vtile = 4;
  b.object(o).texturescroll = {0.5f, 0.25f, 1};
  TestScene s(b);
  GLfloat tm[16];
  RenderScene(s.s, 0);
  GLGETFLOATV(GL_TEXTURE_MATRIX, tm);
  EXPECT_EQ(tm[0], 2);
  EXPECT_EQ(tm[5], 4);
  EXPECT_EQ(tm[12], 0);  // no scroll at frame 0
  EXPECT_EQ(tm[13], 0);
  RenderScene(s.s, 10);
  GLGETFLOATV(GL_TEXTURE_MATRIX, tm);
  EXPECT_FLOAT_EQ(tm[12], 2 * 5.0f);
  EXPECT_FLOAT_EQ(tm[13], 4 * 2.5f);
  EXPECT_FLOAT_EQ(tm[14], 10);
}

TEST(DrawObject, TexturedWithAndWithoutCoordinates) {
  TestFrameStart();
  const GLuint tex = SolidTexture(0, 255, 0);
  for (bool uv : {true, false}) {
    TestFrameStart();
    TestSceneBuilder b;
    TestMesh mesh = TestQuad(0, -2, -2, 2, 2);
    if (!uv) mesh.uvs.clear();
    const int32_t o = b.Object(mesh, b.Material());
    b.material(b.object(o).material).textured = 1;
    TestScene s(b);
    s.s.materials[0].texture = static_cast<int32_t>(tex);
    GLHookScope hooks;
    RenderScene(s.s, 0);
    EXPECT_EQ(GLCallsNamed("glTexCoordPointer").size(), uv ? 1u : 0u);
    // Both ways the (green) texture is bound and shows.
    EXPECT_EQ(Green(TestReadPixel(400, 300)), 255);
    EXPECT_EQ(Red(TestReadPixel(400, 300)), 0);
  }
  GLDISABLE(GL_TEXTURE_2D);
  GLDELETETEXTURES(1, &tex);
}

TEST(DrawObject, TexturedQuadShowsItsTexelsWithTiling) {
  TestFrameStart();
  // 2 x 2 checker: red at texel (0, 0) and (1, 1), white elsewhere.
  const uint8_t px[16] = {255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255};
  const GLuint tex = TestTexture(2, 2, GL_RGBA, px, GL_NEAREST);
  for (float tile : {1.0f, 2.0f}) {
    TestFrameStart();
    TestSceneBuilder b;
    const int32_t o = b.Object(TestQuad(0, -4, -4, 4, 4), b.Material());
    b.material(b.object(o).material).textured = 1;
    b.material(b.object(o).material).utile = tile;
    b.material(b.object(o).material).vtile = tile;
    TestScene s(b);
    s.s.materials[0].texture = static_cast<int32_t>(tex);
    // llvmpipe's anisotropic sampling smears a magnified, unfiltered 2 x 2
    // texture into rings; the texel positions are what is checked here.
    AnisotropicFiltering = false;
    RenderScene(s.s, 0);
    AnisotropicFiltering = true;
    // One half of the quad per texel; with tiling 2 one quarter.
    const float q = 4.0f / tile;
    EXPECT_EQ(Green(TestReadPixel(TestPixelX(-4 + q / 2), TestPixelY(-4 + q / 2))), 0) << "tile " << tile;
    EXPECT_EQ(Green(TestReadPixel(TestPixelX(-4 + 1.5f * q), TestPixelY(-4 + q / 2))), 255) << "tile " << tile;
    EXPECT_EQ(Green(TestReadPixel(TestPixelX(-4 + 1.5f * q), TestPixelY(-4 + 1.5f * q))), 0) << "tile " << tile;
    if (tile == 2.0f) TestWritePng("draw_textured");
  }
  GLDISABLE(GL_TEXTURE_2D);
  GLDELETETEXTURES(1, &tex);
}

TEST(DrawObject, FogIsPerObject) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -2, -2, 2, 2), b.Material());
  b.object(o).fog = 1;
  b.object(o).fogmode = 0;
  b.object(o).fogparam = {0.5f, 5, 15};
  b.object(o).fogcolor = {0, 0, 1, 1};
  TestScene s(b);
  RenderScene(s.s, 0);
  // Linear fog from 5 to 15 at eye distance 10: half white, half blue.
  const uint32_t p = TestReadPixel(400, 300);
  EXPECT_NEAR(Red(p), 128, 3);
  EXPECT_NEAR(Blue(p), 255, 1);
  EXPECT_EQ(GLISENABLED(GL_FOG), GL_FALSE);  // off after each object
  EXPECT_EQ(Integer(GL_FOG_MODE), GL_LINEAR);
  TestWritePng("draw_fog");

  // Mode 3 keeps the mode in force.
  s.s.objects[o].fogmode = 3;
  GLFOGI(GL_FOG_MODE, GL_EXP2);
  RenderScene(s.s, 0);
  EXPECT_EQ(Integer(GL_FOG_MODE), GL_EXP2);
}

TEST(DrawObject, EnvironmentLayerAddsWhereTheBaseWasDrawn) {
  TestFrameStart();
  const GLuint env = SolidTexture(200, 200, 200);
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -2, -2, 2, 2), b.Material());
  b.material(b.object(o).material).ambient = {0.5f, 0, 0};
  b.material(b.object(o).material).envmap = 1;
  b.material(b.object(o).material).envcolor = {0, 1, 0};  // unused
  b.material(b.object(o).material).depthfunc = 3;         // GREATER
  b.material(b.object(o).material).blend = 2;
  TestScene s(b);
  s.s.materials[0].envtexture = static_cast<int32_t>(env);
  s.s.materials[0].depthfunc = 0;
  {
    GLHookScope hooks;
    RenderScene(s.s, 0);
    EXPECT_EQ(GLCallsNamed("glDrawElements").size(), 2u);
  }
  // The layer carries the base colour, not envcolor: 0.5 x 200 of red is
  // added to the base's 128 (blend 1 for the layer, whatever the material's).
  const uint32_t p = TestReadPixel(400, 300);
  EXPECT_NEAR(Red(p), 228, 2);
  EXPECT_EQ(Green(p), 0);
  EXPECT_EQ(Blue(p), 0);
  EXPECT_EQ(ObjectCount, 1);
  EXPECT_EQ(TriangleCount, 2);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_EQ(GLISENABLED(GL_BLEND), GL_FALSE);
  EXPECT_EQ(GLISENABLED(GL_TEXTURE_GEN_S), GL_FALSE);
  TestWritePng("draw_envmap");
  GLDISABLE(GL_TEXTURE_2D);
  GLDELETETEXTURES(1, &env);
}

TEST(DrawObject, IndexBeyondTheTableMakesNoCall) {
  TestFrameStart();
  TestSceneBuilder b;
  b.Object(TestQuad(0, -1, -1, 1, 1), b.Material());
  TestScene s(b);
  GLHookScope hooks;
  DrawObject(s.s, 1, 0);
  DrawObject(s.s, -1, 0);
  DrawObjectArrays(s.s, 1, 0);
  DrawObjectOccluder(s.s, 5, 0);
  EXPECT_TRUE(GLCalls.empty());
}

TEST(DrawObject, LitMaterialUsesTheLights) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -2, -2, 2, 2), b.Material());
  _VNT_MATERIAL& m = b.material(b.object(o).material);
  m.receivelight = 1;
  m.ambient = {0, 0, 0};
  m.diffuse = {1, 0.5f, 0};
  _VNT_LIGHT& l = b.Light(0);
  l.enabled = 1;
  l.pos = {10, 0, 0};
  l.diffuse = {1, 1, 1};
  TestScene s(b);
  RenderScene(s.s, 0);
  const uint32_t p = TestReadPixel(400, 300);
  EXPECT_GT(Red(p), 240);
  EXPECT_NEAR(Green(p), 128, 16);
  TestWritePng("draw_lit");
}

TEST(DrawObject, TransparentMaterialBlendsOverThePreviousPass) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t back = b.Object(TestQuad(-1, -3, -3, 3, 3), b.Material("back"));
  b.material(b.object(back).material).ambient = {0, 0, 1};
  const int32_t glass = b.Object(TestQuad(1, -2, -2, 2, 2), b.Material("glass"));
  b.object(glass).passno = 1;
  _VNT_MATERIAL& m = b.material(b.object(glass).material);
  m.ambient = {1, 0, 0};
  m.constantalpha = 0.5f;
  m.blend = 2;
  m.depthtest = 1;
  TestScene s(b);
  RenderScene(s.s, 0);
  const uint32_t p = TestReadPixel(400, 300);
  EXPECT_NEAR(Red(p), 128, 2);
  EXPECT_NEAR(Blue(p), 128, 2);
  TestWritePng("draw_transparent");
}

TEST(DrawObjectOccluder, DrawsABlackSilhouetteFromClientMemory) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -2, -2, 2, 2), b.Material());
  b.object(o).rendermode = 1;
  TestScene s(b);
  RenderScene(s.s, 0);  // white, and leaves the object's buffers bound
  EXPECT_EQ(Red(TestReadPixel(400, 300)), 255);
  GLDEPTHFUNC(GL_LEQUAL);
  GLHookScope hooks;
  DrawObjectOccluder(s.s, o, 0);
  const std::vector<GLCall> draws = GLCallsNamed("glDrawElements");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].e(0), static_cast<GLenum>(GL_TRIANGLE_STRIP));
  EXPECT_EQ(draws[0].arg(1), 4);
  EXPECT_EQ(TestReadPixel(400, 300) & 0xffffff, 0u);
}

}  // namespace

namespace {

// A radial gradient sphere map: bright centre, dark rim, tinted.
GLuint SphereMapTexture() {
  uint8_t px[32 * 32 * 3];
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float dx = (static_cast<float>(x) - 15.5f) / 15.5f, dy = (static_cast<float>(y) - 15.5f) / 15.5f;
      const float v = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
      px[(y * 32 + x) * 3] = static_cast<uint8_t>(120 * v);
      px[(y * 32 + x) * 3 + 1] = static_cast<uint8_t>(200 * v);
      px[(y * 32 + x) * 3 + 2] = static_cast<uint8_t>(255 * v);
    }
  return TestTexture(32, 32, GL_RGB, px, GL_LINEAR);
}

// Light 0, white, above the spheres of the tests below.
void WhiteLightAbove(TestSceneBuilder& b) {
  _VNT_LIGHT& l = b.Light(0);
  l.enabled = 1;
  l.pos = {10, 0, 10};
  l.diffuse = {1, 1, 1};
  l.specular = {1, 1, 1};
  l.ambient = {0.2f, 0.2f, 0.2f};
}

// A lit material with a white highlight (specular 1, shininess 40).
int32_t ShinyMaterial(TestSceneBuilder& b, const char* name, _VNT_RGB diffuse) {
  const int32_t m = b.Material(name);
  b.material(m).receivelight = 1;
  b.material(m).ambient = {0.1f, 0.05f, 0.05f};
  b.material(m).diffuse = diffuse;
  b.material(m).specular = {1, 1, 1};
  b.material(m).shine = 40;
  return m;
}

// Lit spheres (left: plain, right: with an environment layer) and a row of
// fogged, unlit spheres going away from the camera.
TEST(DrawObject, SpheresLitEnvironmentMappedAndFogged) {
  TestFrameStart();
  const GLuint env = SphereMapTexture();
  TestSceneBuilder b;
  const int32_t lit = ShinyMaterial(b, "lit", {0.9f, 0.4f, 0.3f});
  const int32_t chrome = b.Material("chrome");
  b.material(chrome) = b.material(lit);
  b.material(chrome).name.assign("chrome");
  b.material(chrome).envmap = 1;
  const int32_t flat = b.Material("flat");
  b.material(flat).ambient = {0.9f, 0.4f, 0.3f};
  b.Object(TestSphere({0, -3, 2}, 1.5f, 16, 16), lit, "plain");
  b.Object(TestSphere({0, 3, 2}, 1.5f, 16, 16), chrome, "chrome");
  for (int i = 0; i < 4; ++i) {
    const int32_t o = b.Object(TestSphere({-6.0f * static_cast<float>(i), -4.5f + 3 * static_cast<float>(i), -3}, 1.2f, 12, 12),
                               flat, "fog" + std::to_string(i));
    b.object(o).fog = 1;
    b.object(o).fogmode = 0;
    b.object(o).fogparam = {0.1f, 8, 40};
    b.object(o).fogcolor = {0.2f, 0.3f, 0.5f, 1};
  }
  WhiteLightAbove(b);
  TestScene s(b);
  s.s.materials[chrome].envtexture = static_cast<int32_t>(env);
  GLENABLE(GL_NORMALIZE);
  RenderScene(s.s, 0);
  TestWritePng("draw_spheres");

  // The light is above: the top of the plain sphere is brighter than its
  // bottom; the environment layer brightens the chrome sphere's blue.
  const uint32_t top = TestReadPixel(TestPixelX(-3), TestPixelY(3.2f));
  const uint32_t bottom = TestReadPixel(TestPixelX(-3), TestPixelY(0.8f));
  EXPECT_GT(Red(top), Red(bottom));
  EXPECT_GT(Blue(TestReadPixel(TestPixelX(3), TestPixelY(2))), Blue(TestReadPixel(TestPixelX(-3), TestPixelY(2))));
  // Fog: the further a sphere, the nearer its centre is to the fog colour.
  int last_distance = 1000;
  for (int i = 0; i < 4; ++i) {
    const float x = -6.0f * static_cast<float>(i), y = -4.5f + 3 * static_cast<float>(i);
    const int px = static_cast<int>(std::lround(400 + 300 * y / (10 - x)));
    const int py = static_cast<int>(std::lround(300 + 300 * -3 / (10 - x)));
    const uint32_t c = TestReadPixel(px, py);
    const int d = std::abs(Red(c) - 51) + std::abs(Green(c) - 77) + std::abs(Blue(c) - 128);
    EXPECT_LT(d, last_distance) << "sphere " << i;
    last_distance = d;
  }
  GLDISABLE(GL_NORMALIZE);
  GLDISABLE(GL_TEXTURE_2D);
  GLDELETETEXTURES(1, &env);
}

// With CombinedEnvironmentLayer a second texture unit adds the layer in the
// base pass: the pixels of the two passes within a rounding step, one draw,
// and the state afterwards as the second pass leaves it. Fog or an
// alpha-blended layer keep the second pass.
TEST(DrawObject, EnvironmentLayerInOnePassAddsWhatTheSecondPassAdds) {
  TestFrameStart();
  const GLuint env = SphereMapTexture();
  const GLuint base = SolidTexture(180, 150, 120);
  TestSceneBuilder b;
  const int32_t chrome = ShinyMaterial(b, "chrome", {0.7f, 0.5f, 0.4f});
  b.material(chrome).envmap = 1;
  b.Object(TestSphere({0, 0, 2}, 2.5f, 16, 16), chrome, "chrome");
  WhiteLightAbove(b);
  TestScene s(b);
  s.s.materials[chrome].envtexture = static_cast<int32_t>(env);
  s.s.materials[chrome].texture = static_cast<int32_t>(base);
  s.s.materials[chrome].textured = 1;
  auto frame = [&](bool combined, size_t draws, const char* what) {
    TestFrameStart();  // the engine's settings back to their defaults
    CombinedEnvironmentLayer = combined;
    {
      GLHookScope hooks;
      RenderScene(s.s, 0);
      EXPECT_EQ(GLCallsNamed("glDrawElements").size(), draws) << what;
    }
    return TestReadFrame();
  };
  const std::vector<uint8_t> two = frame(false, 2, "two passes");
  const std::vector<uint8_t> one = frame(true, 1, "one pass");
  ASSERT_EQ(two.size(), one.size());
  int most = 0;
  for (size_t i = 0; i < two.size(); ++i) most = std::max(most, std::abs(int(two[i]) - int(one[i])));
  EXPECT_LE(most, 1) << "largest difference of a channel";
  TestWritePng("draw_envmap_one_pass");

  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(env));
  EXPECT_EQ(GLISENABLED(GL_TEXTURE_2D), GL_TRUE);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_EQ(GLISENABLED(GL_BLEND), GL_FALSE);
  EXPECT_EQ(GLISENABLED(GL_TEXTURE_GEN_S), GL_FALSE);
  GLACTIVETEXTUREARB(GL_TEXTURE1);
  EXPECT_EQ(GLISENABLED(GL_TEXTURE_2D), GL_FALSE) << "unit 1 off again";
  EXPECT_EQ(GLISENABLED(GL_TEXTURE_GEN_S), GL_FALSE);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
  GLACTIVETEXTUREARB(GL_TEXTURE0);

  // The layer does add: many pixels brighter than the base alone.
  s.s.materials[chrome].envmap = 0;
  const std::vector<uint8_t> plain = frame(true, 1, "no layer");
  s.s.materials[chrome].envmap = 1;
  size_t brighter = 0;
  for (size_t i = 0; i < plain.size(); ++i) brighter += one[i] >= plain[i] + 20;
  EXPECT_GT(brighter, 1000u);

  s.s.objects[0].fog = 1;
  frame(true, 2, "fogged");
  s.s.objects[0].fog = 0;
  s.s.materials[chrome].envalphablend = 1;
  frame(true, 2, "alpha-blended layer");
  CombinedEnvironmentLayer = false;
  GLDISABLE(GL_TEXTURE_2D);
  GLDELETETEXTURES(1, &env);
  GLDELETETEXTURES(1, &base);
}

}  // namespace
