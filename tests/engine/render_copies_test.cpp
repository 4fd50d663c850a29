// Many copies of one scene: RenderSceneCopies against one RenderScene per
// copy (RenderSceneEachCopy), in pixels, in the state they leave and in the
// calls they make.
#include "render_fixture.h"

#include "gl_recorder.h"
#include "latlong_sphere.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace {

// A latitude-longitude sphere as a test mesh.
TestMesh LatLong(const LatLongSphere& s) {
  SphereMesh m;
  BuildLatLongSphere(s, m);
  TestMesh t;
  t.vertices = m.vertices;
  t.normals = m.normals;
  t.uvs = m.uvs;
  t.faces = m.faces;
  return t;
}

// A lit marble in a field: three lights, specular highlights, the camera at
// an angle, as the voxel field draws it.
void Marble(TestSceneBuilder& b, const TestMesh& mesh = TestSphere({0, 0, 0}, 100, 7, 14)) {
  b.Camera({-300, -500, 350}, {0, 0, 0}, 0.9f);
  const int32_t m = b.Material();
  _VNT_MATERIAL& mat = b.material(m);
  mat.receivelight = 1;
  mat.ambient = {0.2f, 0.25f, 0.4f};
  mat.diffuse = {0.5f, 0.6f, 0.9f};
  mat.specular = {1, 1, 1};
  mat.shine = 40;
  b.Object(mesh, m, "sphere");
  b.object(0).backfacecull = 1;
  const _VNT_VECTOR pos[3] = {{400, -300, 500}, {-450, 250, 100}, {0, 0, -260}};
  for (int i = 0; i < 3; ++i) {
    _VNT_LIGHT& l = b.Light(i);
    l.enabled = 1;
    l.pos = pos[i];
    l.ambient = {0.1f, 0.1f, 0.1f};
    l.diffuse = {1.0f - 0.3f * i, 0.4f + 0.2f * i, 0.6f};
    l.specular = {1, 1, 1};
  }
}

// Cells of a 7 x 7 x 7 lattice with values from a ball, in drawing order,
// one of them squashed (a scale that differs per axis).
std::vector<SceneCopy> Cells() {
  std::vector<SceneCopy> copies;
  for (int k = -3; k <= 3; ++k)
    for (int j = -3; j <= 3; ++j)
      for (int i = -3; i <= 3; ++i) {
        const float v = 1.0f - std::sqrt(float(i * i + j * j + k * k)) / 4.0f;
        if (v > 0) copies.push_back({{40.0f * i, 40.0f * j, 40.0f * k}, {0.2f * v, 0.2f * v, 0.2f * v}});
      }
  copies[copies.size() / 2].scale = {0.3f, 0.1f, 0.2f};
  return copies;
}

struct Drawn {
  std::vector<uint8_t> pixels;
  std::array<GLfloat, 16> modelview, texture;
  GLint array_buffer = 0, element_buffer = 0;
  int32_t objects = 0, triangles = 0;
};

template <typename Render>
Drawn Draw(bool normalize, Render render) {
  TestFrameStart();
  if (normalize) GLENABLE(GL_NORMALIZE);
  ObjectCount = TriangleCount = 0;
  render();
  Drawn d;
  d.pixels = TestReadFrame();
  GLGETFLOATV(GL_MODELVIEW_MATRIX, d.modelview.data());
  GLGETFLOATV(GL_TEXTURE_MATRIX, d.texture.data());
  GLGETINTEGERV(GL_ARRAY_BUFFER_BINDING_ARB, &d.array_buffer);
  GLGETINTEGERV(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &d.element_buffer);
  d.objects = ObjectCount;
  d.triangles = TriangleCount;
  GLDISABLE(GL_NORMALIZE);
  return d;
}

TEST(RenderCopies, OneDrawLooksLikeOneRenderPerCopy) {
  TestFrameStart();
  TestSceneBuilder b;
  Marble(b);
  TestScene scene(b);
  const std::vector<SceneCopy> copies = Cells();
  ASSERT_TRUE(RenderCopiesBatched(scene.s, copies));
  for (bool normalize : {true, false}) {
    const Drawn each = Draw(normalize, [&] { RenderSceneEachCopy(scene.s, 3, copies); });
    TestWritePng(normalize ? "copies_each" : "copies_each_unnormalised");
    const Drawn batched = Draw(normalize, [&] { RenderSceneCopies(scene.s, 3, copies); });
    TestWritePng(normalize ? "copies_batched" : "copies_batched_unnormalised");
    EXPECT_GE(TestPsnr(each.pixels, batched.pixels), 40.0) << "GL_NORMALIZE " << normalize;
    EXPECT_EQ(each.modelview, batched.modelview);
    EXPECT_EQ(each.texture, batched.texture);
    EXPECT_EQ(each.array_buffer, batched.array_buffer);
    EXPECT_EQ(each.element_buffer, batched.element_buffer);
    EXPECT_EQ(batched.objects, static_cast<int32_t>(copies.size()));
    EXPECT_EQ(batched.triangles, each.triangles);
  }
  EXPECT_EQ(ObjectOffset.x, 0.0f);
  EXPECT_EQ(ObjectScale.x, 1.0f);
}

// The copies go out in a few draws of consecutive copies (chunks prepared
// on a second thread), together every triangle once.
TEST(RenderCopies, TheSetUpRunsOnceAndTheCopiesAreAFewDraws) {
  TestFrameStart();
  TestSceneBuilder b;
  Marble(b);
  TestScene scene(b);
  const std::vector<SceneCopy> copies = Cells();
  GLHookScope hooks;
  RenderSceneCopies(scene.s, 0, copies);
  EXPECT_EQ(GLCallsNamed("gluPerspective").size(), 1u);
  EXPECT_EQ(GLCallsNamed("glLightfv").size(), 3u * 4u);
  const std::vector<GLCall> draws = GLCallsNamed("glDrawElements");
  ASSERT_GE(draws.size(), 1u);
  EXPECT_LE(draws.size(), 8u);
  double indices = 0;
  for (const GLCall& d : draws) indices += d.arg(1);
  EXPECT_EQ(indices, 3.0 * scene.s.objects[0].facecount * static_cast<double>(copies.size()));
}

// Scenes the one-draw path does not take render exactly as one RenderScene
// per copy: the same calls with the same arguments.
TEST(RenderCopies, OtherScenesRenderOncePerCopy) {
  struct Case {
    const char* what;
    void (*change)(TestSceneBuilder&);
  };
  const Case cases[] = {
      {"two objects", [](TestSceneBuilder& b) { b.Object(TestCube({0, 0, 200}, 30), 0, "cube"); }},
      {"environment layer", [](TestSceneBuilder& b) { b.material(0).envmap = 1; }},
      {"no camera track", [](TestSceneBuilder& b) { b.CameraTracks({}, {}); }},
  };
  std::vector<SceneCopy> copies = Cells();
  copies.resize(3);
  TestFrameStart();
  for (const Case& c : cases) {
    TestSceneBuilder b;
    Marble(b);
    c.change(b);
    TestScene scene(b);
    EXPECT_FALSE(RenderCopiesBatched(scene.s, copies)) << c.what;
    TestFrameStart();
    std::vector<GLCall> each, batched;
    {
      GLHookScope hooks;
      RenderSceneEachCopy(scene.s, 0, copies);
      each = GLCalls;
    }
    {
      GLHookScope hooks;
      RenderSceneCopies(scene.s, 0, copies);
      batched = GLCalls;
    }
    ASSERT_EQ(each.size(), batched.size()) << c.what;
    for (size_t i = 0; i < each.size(); ++i) {
      EXPECT_EQ(each[i].name, batched[i].name) << c.what << ", call " << i;
      EXPECT_EQ(each[i].args, batched[i].args) << c.what << ", call " << i << " " << each[i].name;
    }
  }
  // A scale with a zero component has no inverse for the normals.
  TestSceneBuilder b;
  Marble(b);
  TestScene scene(b);
  copies[1].scale.z = 0;
  EXPECT_FALSE(RenderCopiesBatched(scene.s, copies));
}

// The draw's index count and the frame of RenderSceneCopies, with the depth
// test's decision left to GL (a polygon offset of nothing) or not.
std::pair<double, std::vector<uint8_t>> CopiesDrawn(_VNT_SCENE& scene, std::span<const SceneCopy> copies,
                                                    bool offset) {
  double indices = 0;
  const Drawn d = Draw(true, [&] {
    if (offset) GLENABLE(GL_POLYGON_OFFSET_FILL);  // factor and units stay 0
    GLHookScope hooks;
    RenderSceneCopies(scene, 0, copies);
    for (const GLCall& c : GLCallsNamed("glDrawElements")) indices += c.arg(1);
  });
  GLDISABLE(GL_POLYGON_OFFSET_FILL);
  return {indices, d.pixels};
}

TEST(RenderCopies, ALatitudeLongitudeSphereIsFound) {
  const LatLongSphere sphere = {{5, -3, 2}, 100, 0.01f, 1, 2, 14, 7};
  struct Case {
    const char* what;
    void (*change)(TestMesh&);
    bool found;
  };
  const Case cases[] = {
      {"as built", [](TestMesh&) {}, true},
      {"a vertex moved", [](TestMesh& m) { m.vertices[20].x += 0.5f; }, false},
      {"a normal turned", [](TestMesh& m) { m.normals[20] = {0, 0, 0.01f}; }, false},
      {"a texture coordinate moved", [](TestMesh& m) { m.uvs[20].u += 0.1f; }, false},
      {"two faces swapped", [](TestMesh& m) { std::swap(m.faces[3], m.faces[4]); }, false},
      {"a face turned over", [](TestMesh& m) { std::swap(m.faces[5].b, m.faces[5].c); }, false},
  };
  TestFrameStart();
  for (const Case& c : cases) {
    TestMesh mesh = LatLong(sphere);
    c.change(mesh);
    TestSceneBuilder b;
    Marble(b, mesh);
    TestScene scene(b);
    LatLongSphere found;
    ASSERT_EQ(FindLatLongSphere(scene.s.objects[0], found), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(found.slices, 14);
    EXPECT_EQ(found.stacks, 7);
    EXPECT_NEAR(found.radius, 100, 1e-3);
    EXPECT_NEAR(found.centre.x, 5, 1e-4);
    EXPECT_NEAR(found.vtile, 2, 1e-6);
    // The inner ball lies within every face's plane: no nearer to the centre
    // than a cell's corners pulled in by half a segment and half a ring, and
    // nearer than the middle of an edge.
    const double half = std::cos(std::numbers::pi / 14);
    EXPECT_GE(LatLongInnerRadius(found), 100 * half * half - 1e-3);
    EXPECT_LT(LatLongInnerRadius(found), 100 * half);
  }
  // The tests' own sphere, with its poles' cells split in two, is not one.
  TestSceneBuilder b;
  Marble(b);
  TestScene scene(b);
  LatLongSphere found;
  EXPECT_FALSE(FindLatLongSphere(scene.s.objects[0], found));
}

// Copies of a latitude-longitude sphere behind nearer copies, or outside the
// view, are left out of the draw, and no pixel changes.
TEST(RenderCopies, HiddenAndOffScreenCopiesAreLeftOut) {
  TestFrameStart();
  TestSceneBuilder b;
  Marble(b, LatLong({{0, 0, 0}, 100, 1, 1, 1, 14, 7}));
  TestScene scene(b);
  // A block of touching full cells, and a row far to the side.
  std::vector<SceneCopy> copies;
  for (int k = -4; k <= 4; ++k)
    for (int j = -4; j <= 4; ++j)
      for (int i = -4; i <= 4; ++i)
        copies.push_back({{20.0f * i, 20.0f * j, 20.0f * k}, {0.1f, 0.1f, 0.1f}});
  for (int i = 0; i < 5; ++i) copies.push_back({{900.0f + 40 * i, -900, 0}, {0.1f, 0.1f, 0.1f}});
  ASSERT_TRUE(RenderCopiesBatched(scene.s, copies));
  const Drawn each = Draw(true, [&] { RenderSceneEachCopy(scene.s, 0, copies); });
  const auto [culled, culled_pixels] = CopiesDrawn(scene.s, copies, false);
  TestWritePng("copies_culled");
  const auto [offscreen, offscreen_pixels] = CopiesDrawn(scene.s, copies, true);
  const double all = 3.0 * scene.s.objects[0].facecount * static_cast<double>(copies.size());
  EXPECT_GE(TestPsnr(each.pixels, culled_pixels), 40.0);
  EXPECT_TRUE(culled_pixels == offscreen_pixels);
  EXPECT_LT(offscreen, all);
  EXPECT_LT(culled, offscreen);
  EXPECT_GT(culled, 0);
}

}  // namespace
