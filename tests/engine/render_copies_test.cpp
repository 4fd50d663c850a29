// Many copies of one scene: RenderSceneCopies against one RenderScene per
// copy (RenderSceneEachCopy), in pixels, in the state they leave and in the
// calls they make.
#include "render_fixture.h"

#include "anim.h"
#include "copy_culling.h"
#include "gl_recorder.h"
#include "latlong_mesh.h"
#include "object_bounds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace {

TestMesh LatLong(const LatLongSphere& s) { return TestLatLongSphere(s); }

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
  GLENABLE(GL_POLYGON_OFFSET_FILL);  // the depth test does not decide: no copy is hidden
  GLHookScope hooks;
  RenderSceneCopies(scene.s, 0, copies);
  GLDISABLE(GL_POLYGON_OFFSET_FILL);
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

// The bounds the preparation keeps: the marble's centre and radius, and an
// inner ball within every face's plane whatever its normals, texture
// coordinates or face order; none for a mesh that is not closed and convex.
TEST(RenderCopies, TheBoundsOfAMeshAreMadeWhenTheSceneIsPrepared) {
  const LatLongSphere sphere = {{5, -3, 2}, 100, 0.01f, 1, 2, 14, 7};
  struct Case {
    const char* what;
    void (*change)(TestMesh&);
    bool inner;
  };
  const Case cases[] = {
      {"as built", [](TestMesh&) {}, true},
      {"a normal turned", [](TestMesh& m) { m.normals[20] = {0, 0, 0.01f}; }, true},
      {"a texture coordinate moved", [](TestMesh& m) { m.uvs[20].u += 0.1f; }, true},
      {"two faces swapped", [](TestMesh& m) { std::swap(m.faces[3], m.faces[4]); }, true},
      {"a face turned over", [](TestMesh& m) { std::swap(m.faces[5].b, m.faces[5].c); }, false},
      {"a face left out", [](TestMesh& m) { m.faces.erase(m.faces.begin() + 30); }, false},
      {"a vertex pulled in",
       [](TestMesh& m) {
         _VNT_VECTOR& v = m.vertices[20];
         v = {5 + 0.8f * (v.x - 5), -3 + 0.8f * (v.y + 3), 2 + 0.8f * (v.z - 2)};
       },
       false},
  };
  TestFrameStart();
  for (const Case& c : cases) {
    TestMesh mesh = LatLong(sphere);
    c.change(mesh);
    TestSceneBuilder b;
    Marble(b, mesh);
    TestScene scene(b);
    const _VNT_BOUNDS* bounds = scene.s.objects[0].bounds;
    ASSERT_NE(bounds, nullptr) << c.what;
    EXPECT_NEAR(bounds->centre.x, 5, 1e-4) << c.what;
    EXPECT_NEAR(bounds->centre.y, -3, 1e-4) << c.what;
    EXPECT_NEAR(bounds->centre.z, 2, 1e-4) << c.what;
    EXPECT_NEAR(bounds->outer, 100, 1e-3) << c.what;
    if (!c.inner) {
      EXPECT_EQ(bounds->inner, 0.0f) << c.what;
      continue;
    }
    // The inner ball lies within every face's plane: no nearer to the centre
    // than a cell's corners pulled in by half a segment and half a ring, and
    // nearer than the middle of an edge.
    const double half = std::cos(std::numbers::pi / 14);
    EXPECT_GE(bounds->inner, 100 * half * half - 1e-3) << c.what;
    EXPECT_LT(bounds->inner, 100 * half) << c.what;
  }
  // The tests' own sphere, with its poles' cells split in two, and a cube
  // are closed and convex too; an object without faces has its box only.
  const struct {
    TestMesh mesh;
    float outer, least, most;
  } others[] = {{TestSphere({0, 0, 0}, 100, 7, 14), 100, 90, 100},
                {TestCube({1, 2, 3}, 10), 10 * std::sqrt(3.0f), 10, 10}};
  for (const auto& o : others) {
    TestSceneBuilder b;
    Marble(b, o.mesh);
    TestScene scene(b);
    const _VNT_BOUNDS& bounds = *scene.s.objects[0].bounds;
    EXPECT_NEAR(bounds.outer, o.outer, 1e-3);
    EXPECT_GE(bounds.inner, o.least - 1e-3f);
    EXPECT_LE(bounds.inner, o.most + 1e-3f);
  }
  TestMesh points = TestCube({0, 0, 0}, 10);
  points.faces.clear();
  _VNT_OBJECT o{};
  o.vertices = points.vertices.data();
  o.vertexcount = 8;
  o.faces = points.faces.data();
  const _VNT_BOUNDS bounds = ObjectBounds(o);
  EXPECT_NEAR(bounds.outer, 10 * std::sqrt(3.0f), 1e-3);
  EXPECT_EQ(bounds.inner, 0.0f);
}

// The view record's matrices are those GL and GLU make for the same calls,
// to the bit.
TEST(RenderCopies, TheViewRecordHoldsWhatGLHolds) {
  struct Case {
    double fovy, near, far;
    _VNT_VECTOR eye, target, move, pivot, rotation;
  };
  const Case cases[] = {
      {51.5662, 1, 5000, {-300, -500, 350}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {30, 0.5, 900, {12.5f, -7.25f, 3}, {-4, 40, 2.5f}, {3, -2, 1}, {10, 20, -5}, {15, -40, 70.5f}},
      {90, 2, 20000, {0.1f, 0.2f, 1000}, {0, 0, 0}, {0, 0, 0}, {-1, 2, 3}, {0, 90, 0}},
  };
  TestFrameStart();
  for (const Case& c : cases) {
    GLMATRIXMODE(GL_PROJECTION);
    GLLOADIDENTITY();
    GLUPERSPECTIVE(c.fovy, 4.0 / 3.0, c.near, c.far);
    GLMATRIXMODE(GL_MODELVIEW);
    GLLOADIDENTITY();
    GLULOOKAT(c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y, c.target.z, 0, 0, 1);
    GLTRANSLATEF(c.move.x, c.move.y, c.move.z);
    GLTRANSLATEF(c.pivot.x, c.pivot.y, c.pivot.z);
    GLROTATEF(c.rotation.x, 1, 0, 0);
    GLROTATEF(c.rotation.y, 0, 1, 0);
    GLROTATEF(c.rotation.z, 0, 0, 1);
    GLTRANSLATEF(-c.pivot.x, -c.pivot.y, -c.pivot.z);
    std::array<GLfloat, 16> projection{}, modelview{};
    GLGETFLOATV(GL_PROJECTION_MATRIX, projection.data());
    GLGETFLOATV(GL_MODELVIEW_MATRIX, modelview.data());

    std::array<float, 16> p{}, m{};
    CopyViewPerspective(p.data(), c.fovy, 4.0 / 3.0, c.near, c.far);
    const double eye[3] = {c.eye.x, c.eye.y, c.eye.z}, target[3] = {c.target.x, c.target.y, c.target.z};
    const double up[3] = {0, 0, 1};
    CopyViewLookAt(m.data(), eye, target, up);
    CopyViewTranslate(m.data(), c.move.x, c.move.y, c.move.z);
    CopyViewTranslate(m.data(), c.pivot.x, c.pivot.y, c.pivot.z);
    for (int axis = 0; axis < 3; ++axis) CopyViewRotate(m.data(), (&c.rotation.x)[axis], axis);
    CopyViewTranslate(m.data(), -c.pivot.x, -c.pivot.y, -c.pivot.z);
    EXPECT_EQ(p, projection) << c.fovy;
    EXPECT_EQ(m, modelview) << c.fovy;
  }
  // And what the copies' render pass leaves on GL (the object's placement
  // popped) is what the record starts from.
  TestSceneBuilder b;
  Marble(b);
  TestScene scene(b);
  RenderSceneCopies(scene.s, 0, Cells());
  std::array<GLfloat, 16> projection{}, modelview{}, p{}, m{};
  GLGETFLOATV(GL_PROJECTION_MATRIX, projection.data());
  GLGETFLOATV(GL_MODELVIEW_MATRIX, modelview.data());
  CopyViewPerspective(p.data(), static_cast<double>(scene.s.camerafov) * 180.0 / std::numbers::pi, 4.0 / 3.0,
                      static_cast<double>(scene.s.cameranear), static_cast<double>(scene.s.camerafar));
  const double eye[3] = {CameraEye.x, CameraEye.y, CameraEye.z};
  const double target[3] = {CameraTarget.x, CameraTarget.y, CameraTarget.z}, up[3] = {0, 0, 1};
  CopyViewLookAt(m.data(), eye, target, up);
  EXPECT_EQ(p, projection);
  EXPECT_EQ(m, modelview);
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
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

// A cube with its top pushed in to a point half way down: closed, not convex.
TestMesh DentedCube(float h) {
  TestMesh m = TestCube({0, 0, 0}, h);
  m.vertices.push_back({0, 0, h / 2});
  m.faces.erase(m.faces.begin() + 2, m.faces.begin() + 4);  // the top, {4, 5, 7, 6}
  for (const auto& [p, q] : {std::pair{4, 5}, std::pair{5, 7}, std::pair{7, 6}, std::pair{6, 4}})
    m.faces.push_back({p, q, 8});
  return m;
}

// Copies of any closed convex mesh behind nearer copies are left out, and
// their triangles with them, without a pixel changed; a concave mesh's
// copies hide none, but those outside the view are left out all the same.
TEST(RenderCopies, HiddenCopiesOfAnyConvexMeshAreLeftOut) {
  const struct {
    const char* what;
    TestMesh mesh;
    bool hides;
  } cases[] = {
      {"the marble", LatLong({{0, 0, 0}, 100, 1, 1, 1, 14, 7}), true},
      {"a sphere of other segments", LatLong({{0, 0, 0}, 100, 1, 1, 1, 22, 9}), true},
      {"the tests' sphere", TestSphere({0, 0, 0}, 100, 9, 20), true},
      {"a cube", TestCube({0, 0, 0}, 100), true},
      {"a dented cube", DentedCube(100), false},
  };
  std::vector<SceneCopy> copies;
  for (int k = -4; k <= 4; ++k)
    for (int j = -4; j <= 4; ++j)
      for (int i = -4; i <= 4; ++i)
        copies.push_back({{20.0f * i, 20.0f * j, 20.0f * k}, {0.1f, 0.1f, 0.1f}});
  const size_t block = copies.size();
  for (int i = 0; i < 5; ++i) copies.push_back({{900.0f + 40 * i, -900, 0}, {0.1f, 0.1f, 0.1f}});
  for (const auto& c : cases) {
    TestFrameStart();
    TestSceneBuilder b;
    Marble(b, c.mesh);
    TestScene scene(b);
    ASSERT_TRUE(RenderCopiesBatched(scene.s, copies)) << c.what;
    // The copies left, in the drawing's state and view.
    GLENABLE(GL_DEPTH_TEST);
    GLDEPTHFUNC(GL_LESS);
    GLDEPTHMASK(GL_TRUE);
    CopyView view;
    CopyViewPerspective(view.projection, static_cast<double>(scene.s.camerafov) * 180.0 / std::numbers::pi, 4.0 / 3.0,
                        scene.s.cameranear, scene.s.camerafar);
    const double eye[3] = {-300, -500, 350}, target[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    CopyViewLookAt(view.modelview, eye, target, up);
    GLGETINTEGERV(GL_VIEWPORT, view.viewport);
    std::vector<SceneCopy> shown;
    CopyCulling culling;
    CopiesThatShow(scene.s.objects[0], view, copies, shown, culling);
    if (c.hides)
      EXPECT_LT(shown.size(), block * 2 / 3) << c.what;
    else
      EXPECT_EQ(shown.size(), block) << c.what;

    const Drawn each = Draw(true, [&] { RenderSceneEachCopy(scene.s, 0, copies); });
    const auto [culled, culled_pixels] = CopiesDrawn(scene.s, copies, false);
    const auto [offscreen, offscreen_pixels] = CopiesDrawn(scene.s, copies, true);
    const double all = 3.0 * scene.s.objects[0].facecount * static_cast<double>(copies.size());
    EXPECT_GE(TestPsnr(each.pixels, culled_pixels), 40.0) << c.what;
    EXPECT_TRUE(culled_pixels == offscreen_pixels) << c.what;
    EXPECT_LT(offscreen, all) << c.what;
    EXPECT_LT(culled, c.hides ? offscreen / 2 : offscreen) << c.what;
    EXPECT_GT(culled, 0) << c.what;
  }
}

}  // namespace
