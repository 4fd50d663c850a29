// The scene render pass and its variants, in a real GL context: what reaches
// the frame, depth and stencil buffers, and the order of calls where the
// picture cannot show it.
#include "render_fixture.h"
#include "gl_recorder.h"

#include "anim.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Colour of one quad covering the middle of the frame, of material `m`, at
// depth x.
int32_t MidQuad(TestSceneBuilder& b, float x, _VNT_RGB colour, const std::string& name = "q") {
  const int32_t m = b.Material(name);
  b.material(m).ambient = colour;
  return b.Object(TestQuad(x, -2, -2, 2, 2), m, name);
}

float DepthAt(int x, int y) {
  float d = -1;
  GLREADPIXELS(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
  return d;
}

GLint Integer(GLenum what) {
  GLint v = -1;
  GLGETINTEGERV(what, &v);
  return v;
}

// Colours passed to glColor4f right before each glDrawElements: which object
// was drawn when.
std::vector<float> DrawnReds() {
  std::vector<float> reds;
  float last = -1;
  for (const GLCall& c : GLCalls) {
    if (c.name == "glColor4f") last = static_cast<float>(c.arg(0));
    if (c.name == "glDrawElements") reds.push_back(last);
  }
  return reds;
}

TEST(RenderScene, DrawsPassByPassWhateverTheListOrder) {
  TestFrameStart();
  TestSceneBuilder b;
  // List order: pass 2, pass 0, pass 1, pass 0; red encodes the list index.
  const int passes[] = {2, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    const int32_t o = MidQuad(b, 0, {0.1f * static_cast<float>(i + 1), 0, 0});
    b.object(o).passno = passes[i];
    b.material(b.object(o).material).depthtest = 3;  // each draw lands on top
  }
  TestScene s(b);
  ASSERT_EQ(s.s.maxpass, 2);
  {
    GLHookScope hooks;
    RenderScene(s.s, 0);
  }
  const std::vector<float> reds = DrawnReds();
  ASSERT_EQ(reds.size(), 4u);
  EXPECT_FLOAT_EQ(reds[0], 0.2f);  // pass 0, list order
  EXPECT_FLOAT_EQ(reds[1], 0.4f);
  EXPECT_FLOAT_EQ(reds[2], 0.3f);  // pass 1
  EXPECT_FLOAT_EQ(reds[3], 0.1f);  // pass 2, last: on top
  EXPECT_NEAR(Red(TestReadPixel(400, 300)), 0.1 * 255, 1);
  TestWritePng("render_passes");
}

TEST(RenderScene, NeverDrawsInvisibleObjectsOrPassesAboveMaxpass) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t hidden = MidQuad(b, 0, {1, 0, 0});
  b.object(hidden).visible = 0;
  const int32_t late = b.Object(TestQuad(0, 3, -1, 5, 1), b.Material());
  b.object(late).passno = 1;
  TestScene s(b);
  s.s.maxpass = 0;
  RenderScene(s.s, 0);
  EXPECT_EQ(TestReadPixel(400, 300) & 0xffffff, 0u);
  EXPECT_EQ(TestReadPixel(TestPixelX(4), 300) & 0xffffff, 0u);
  EXPECT_EQ(ObjectCount, 0);
}

TEST(RenderScene, Blend7KeepsThePreviousBlendState) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t red = MidQuad(b, 0, {1, 0, 0});
  b.material(b.object(red).material).blend = 1;
  const int32_t green = b.Object(TestQuad(0, 0, -1, 4, 1), b.Material());
  b.material(b.object(green).material).ambient = {0, 1, 0};
  b.material(b.object(green).material).blend = 7;
  b.material(b.object(green).material).depthtest = 3;
  TestScene s(b);
  RenderScene(s.s, 0);
  // The green quad was added to the red one: yellow where they overlap.
  const uint32_t both = TestReadPixel(TestPixelX(1), 300);
  EXPECT_EQ(Red(both), 255);
  EXPECT_EQ(Green(both), 255);
  EXPECT_EQ(GLISENABLED(GL_BLEND), GL_TRUE);

  // As the first drawn object, blend 7 finds blending off (the pass turns it
  // off before the objects).
  TestFrameStart();
  TestSceneBuilder b2;
  const int32_t only = MidQuad(b2, 0, {0, 1, 0});
  b2.material(b2.object(only).material).blend = 7;
  TestScene s2(b2);
  GLENABLE(GL_BLEND);
  RenderScene(s2.s, 0);
  EXPECT_EQ(GLISENABLED(GL_BLEND), GL_FALSE);
}

TEST(RenderScene, AlphaTestPassesOnlyAlphaAboveTheReference) {
  struct Case {
    float alphatest, constantalpha;
    bool drawn;
  };
  const Case cases[] = {{0.5f, 0.4f, false}, {0.5f, 0.6f, true}, {0.5f, 0.5f, false}, {0.0f, 0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alphatest " << c.alphatest << " alpha " << c.constantalpha);
    TestFrameStart();
    TestSceneBuilder b;
    const int32_t o = MidQuad(b, 0, {1, 1, 1});
    b.material(b.object(o).material).alphatest = c.alphatest;
    b.material(b.object(o).material).constantalpha = c.constantalpha;
    TestScene s(b);
    RenderScene(s.s, 0);
    EXPECT_EQ(Red(TestReadPixel(400, 300)), c.drawn ? 255 : 0);
    EXPECT_EQ(GLISENABLED(GL_ALPHA_TEST), GL_FALSE);  // off again at the end
  }
}

TEST(RenderScene, DepthModes) {
  struct Case {
    uint8_t depthtest;
    bool far_shows_over_near;  // the depth test is off
    bool writes_depth;
  };
  // GL skips depth writes whenever the depth test is off, so "write only"
  // (mask on, test off) writes nothing either.
  const Case cases[] = {{0, false, true}, {1, false, false}, {2, true, false}, {3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depthtest " << int{c.depthtest});
    TestFrameStart();
    TestSceneBuilder b;
    MidQuad(b, 1, {1, 0, 0});                                        // near, red, left half
    const int32_t far = b.Object(TestQuad(-1, 0, -2, 4, 2), b.Material());  // far, right
    b.material(b.object(far).material).ambient = {0, 0, 1};
    b.material(b.object(far).material).depthtest = c.depthtest;
    TestScene s(b);
    RenderScene(s.s, 0);
    const uint32_t overlap = TestReadPixel(TestPixelX(0.5f), 300);
    EXPECT_EQ(Blue(overlap), c.far_shows_over_near ? 255 : 0);
    // Where only the far quad lies, its depth is in the buffer or not.
    const float depth = DepthAt(TestPixelX(3.5f), 300);
    if (c.writes_depth)
      EXPECT_LT(depth, 1.0f);
    else
      EXPECT_EQ(depth, 1.0f);
  }
}

TEST(RenderScene, DepthFunctionTable) {
  const GLenum expected[] = {GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GREATER, GL_GEQUAL, GL_LESS, GL_LESS};
  const uint8_t values[] = {0, 1, 2, 3, 4, 5, 255};
  for (size_t i = 0; i < std::size(values); ++i) {
    TestFrameStart();
    TestSceneBuilder b;
    const int32_t o = MidQuad(b, 0, {1, 1, 1});
    b.material(b.object(o).material).depthfunc = values[i];
    TestScene s(b);
    GLDEPTHFUNC(GL_ALWAYS);
    GLHookScope hooks;
    RenderScene(s.s, 0);
    // The table's function is the last one set before the object is drawn.
    GLenum last = 0;
    for (const GLCall& c : GLCalls) {
      if (c.name == "glDepthFunc") last = c.e(0);
      if (c.name == "glDrawElements") break;
    }
    EXPECT_EQ(last, expected[i]) << "depthfunc " << int{values[i]};
  }
}

TEST(RenderScene, ClipPlaneKeepsOnlyTheSideItFaces) {
  TestFrameStart();
  TestSceneBuilder b;
  MidQuad(b, 0, {1, 1, 1});
  TestScene s(b);
  ClipPlaneEnabled = true;
  const double plane[4] = {0, 0, 1, 0};
  std::memcpy(ClipPlane, plane, sizeof plane);
  RenderScene(s.s, 0);
  EXPECT_EQ(Red(TestReadPixel(400, TestPixelY(1))), 255);   // z = 1
  EXPECT_EQ(Red(TestReadPixel(400, TestPixelY(-1))), 0);    // z = -1
  EXPECT_EQ(GLISENABLED(GL_CLIP_PLANE0), GL_FALSE);

  // The default plane (0, 0, 0, 0) keeps everything.
  TestFrameStart();
  ClipPlaneEnabled = true;
  RenderScene(s.s, 0);
  EXPECT_EQ(Red(TestReadPixel(400, TestPixelY(-1))), 255);
  Engine_init();
}

TEST(RenderScene, LightsFollowEnabledAndTheirTrack) {
  // A lit quad facing +X: bright when its light is in front of it, dark when
  // behind. pos says behind, the track says in front.
  struct Case {
    bool enabled, track;
    bool lit;
  };
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " track " << c.track);
    TestFrameStart();
    TestSceneBuilder b;
    const int32_t o = MidQuad(b, 0, {0, 0, 0});
    b.material(b.object(o).material).receivelight = 1;
    b.material(b.object(o).material).diffuse = {1, 1, 1};
    _VNT_LIGHT& l = b.Light(3);
    l.enabled = c.enabled;
    l.pos = {-10, 0, 0};
    l.diffuse = {1, 1, 1};
    if (c.track) b.LightKeys(3, {{0, 10, 0, 0}, {100, 10, 0, 0}});
    TestScene s(b);
    RenderScene(s.s, 50);
    EXPECT_EQ(GLISENABLED(GL_LIGHT3), c.enabled ? GL_TRUE : GL_FALSE);
    const uint8_t red = Red(TestReadPixel(400, 300));
    if (c.lit)
      EXPECT_GT(red, 200);
    else
      EXPECT_LT(red, 60);  // the global ambient term at most
  }
}

TEST(RenderScene, WithoutCameraTracksLogsOnceAndDrawsNothing) {
  TestFrameStart();
  TestSceneBuilder b;
  MidQuad(b, 0, {1, 1, 1});
  b.CameraTracks({{0, 10, 0, 0}}, {});
  TestScene s(b);
  LogCapture log;
  {
    GLHookScope hooks;
    RenderScene(s.s, 0);
    EXPECT_TRUE(GLCalls.empty());
  }
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], RENDER_NO_CAMERA);
  EXPECT_EQ(std::string(RENDER_NO_CAMERA),
            "VANTREL: Scene not renderable without camera animation target and position track");

  // The variants say the same; the camera set-ups in mixed case.
  log.clear();
  RenderSceneWireframe(s.s, 0);
  RenderSceneArrays(s.s, 0);
  RenderFlareVisibility(s.s, 0);
  SetupCamera(s.s, 0);
  const std::vector<std::string> more = log.lines();
  ASSERT_EQ(more.size(), 4u);
  EXPECT_EQ(more[2], RENDER_NO_CAMERA);
  EXPECT_EQ(more[3], "Vantrel: Scene not renderable without camera animation target and position track");
  EXPECT_EQ(PickObject(s.s, 0), 0);
}

TEST(RenderScene, SetsTheCameraAndLeavesTheModelview) {
  TestFrameStart();
  TestSceneBuilder b;
  MidQuad(b, 0, {1, 1, 1});
  b.CameraTracks({{0, 10, 0, 0}, {10, 20, 0, 0}}, {{0, 0, 0, 0}});
  TestScene s(b);
  RenderScene(s.s, 10);
  EXPECT_FLOAT_EQ(CameraEye.x, 20);
  EXPECT_FLOAT_EQ(CameraTarget.x, 0);
  EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_EQ(GLISENABLED(GL_DEPTH_TEST), GL_TRUE);
}

TEST(PickObject, ReturnsTheNearestObjectUnderThePickPosition) {
  TestFrameStart();
  TestSceneBuilder b;
  MidQuad(b, -1, {1, 0, 0}, "far");
  MidQuad(b, 1, {0, 1, 0}, "near");
  b.Object(TestQuad(0, 4, -1, 6, 1), b.Material(), "side");
  TestScene s(b);
  // PickY counts from the top of the window.
  PickX = 400;
  PickY = 299;
  EXPECT_EQ(PickObject(s.s, 0), 2);  // "near", index 1
  PickX = TestPixelX(5);
  PickY = 600 - 1 - TestPixelY(0.5f);
  EXPECT_EQ(PickObject(s.s, 0), 3);
  PickX = 20;
  PickY = 20;
  EXPECT_EQ(PickObject(s.s, 0), 0);
  Engine_init();
}

TEST(RenderSceneWireframe, DrawsTheEdgesOfMarkedObjectsBeforeThePasses) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -2, -2, 2, 2), b.Material());
  b.object(o).visible = 0;  // the edges still show
  TestScene s(b);
  s.s.objects[o].wireframe = 1;  // the scene files never carry the flag
  {
    GLHookScope hooks;
    RenderSceneWireframe(s.s, 0);
    const std::vector<GLCall> vertices = GLCallsNamed("glVertex3f");
    EXPECT_EQ(vertices.size(), 12u);  // two faces, three edges, two ends
    EXPECT_TRUE(GLCallsNamed("glDrawElements").empty());
  }
  // The quad's border is grey-white, its inside black.
  EXPECT_GT(Red(TestReadPixel(TestPixelX(2), 300)) + Red(TestReadPixel(TestPixelX(2) - 1, 300)), 200);
  EXPECT_EQ(Red(TestReadPixel(TestPixelX(1), TestPixelY(-1.5f))), 0);
  TestWritePng("render_wireframe");
}

TEST(RenderSceneArrays, DrawsFromClientArrays) {
  TestFrameStart();
  TestSceneBuilder b;
  TestMesh mesh = TestQuad(0, -2, -2, 2, 2);
  mesh.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  b.Object(mesh, b.Material());
  TestScene s(b);
  RenderSceneArrays(s.s, 0);
  // Vertex colours: red at the (y0, z0) corner, blue at (y1, z1).
  const uint32_t low = TestReadPixel(TestPixelX(-1.9f), TestPixelY(-1.9f));
  const uint32_t high = TestReadPixel(TestPixelX(1.9f), TestPixelY(1.9f));
  EXPECT_GT(Red(low), 200);
  EXPECT_GT(Blue(high), 200);
  EXPECT_EQ(ObjectCount, 1);
  EXPECT_EQ(TriangleCount, 2);
  TestWritePng("render_arrays");
}

TEST(RenderMirrored, DrawsTheReflectionTheMirrorAndTheScene) {
  TestFrameStart();
  TestSceneBuilder b;
  // A small quad above the plane z = 0 and a mirror quad below everything.
  const int32_t mirror = b.Object(TestQuad(-3, -6, -6, 6, 0), b.Material(), "mirror");
  b.material(b.object(mirror).material).ambient = {0, 0, 0.5f};
  const int32_t thing = b.Object(TestQuad(0, -1, 2, 1, 4), b.Material(), "thing");
  b.material(b.object(thing).material).ambient = {1, 0, 0};
  TestScene s(b);
  // The camera set-up shrinks the world by 100000 inside the projection.
  s.s.cameranear = 1e-6f;
  RenderMirrored(s.s, mirror, 0, {1, 1, -1});
  // The thing itself above, its reflection below, both red.
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  EXPECT_EQ(Red(TestReadPixel(400, TestPixelY(3))), 255);
  EXPECT_EQ(Red(TestReadPixel(400, TestPixelY(-3))), 255);
  TestWritePng("render_mirrored");
}

TEST(SetupCamera, PutsProjectionAndViewOnTheProjectionMatrix) {
  TestFrameStart();
  TestSceneBuilder b;
  MidQuad(b, 0, {1, 1, 1});
  TestScene s(b);
  CameraEye = {1, 2, 3};
  SetupCamera(s.s, 0);
  EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_PROJECTION);
  GLfloat mv[16];
  GLGETFLOATV(GL_MODELVIEW_MATRIX, mv);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mv[i], (i % 5 == 0) ? 1.0f : 0.0f);
  EXPECT_FLOAT_EQ(CameraEye.x, 1);  // not updated

  GLHookScope hooks;
  SetupCameraLookAt(s.s, {0, -5, 0}, {0, 0, 0});
  const std::vector<GLCall> look = GLCallsNamed("gluLookAt");
  ASSERT_EQ(look.size(), 1u);
  EXPECT_EQ(look[0].arg(1), -5);
  EXPECT_EQ(look[0].arg(8), 1);  // up is +Z
}

TEST(RenderFlareVisibility, MeasuresWhatIsLeftOfEachFlareSource) {
  TestFrameStart();
  TestSceneBuilder b;
  // Two flare sources, one behind an occluder.
  const int32_t fm = b.Material("flare");
  b.material(fm).flaresize = 1;
  b.material(fm).ambient = {1, 0.5f, 0.25f};
  const int32_t open = b.Object(TestQuad(0, 3, 0, 3.1f, 0.1f), fm, "open");
  b.object(open).pivot = {0, 3, 0};
  const int32_t hidden = b.Object(TestQuad(0, -3, 0, -2.9f, 0.1f), fm, "hidden");
  b.object(hidden).pivot = {0, -3, 0};
  b.Object(TestQuad(2, -4, -1, -2, 1), b.Material("wall"), "wall");
  TestScene s(b);
  ClearScreen();
  RenderFlareVisibility(s.s, 0);
  EXPECT_FALSE(s.s.objects[open].visible);
  EXPECT_FALSE(s.s.objects[hidden].visible);
  EXPECT_NEAR(s.s.objects[open].flarecolor.r, 1.0f, 0.01f);
  EXPECT_NEAR(s.s.objects[open].flarecolor.g, 0.5f, 0.01f);
  EXPECT_EQ(s.s.objects[hidden].flarecolor.r, 0.0f);

  // DrawFlares adds a sprite in the measured colour for the open source only.
  ClearScreen();
  GLDISABLE(GL_TEXTURE_2D);
  DrawFlares(s.s, 0);
  GLDISABLE(GL_TEXTURE_2D);
  EXPECT_GT(Red(TestReadPixel(TestPixelX(3), 300)), 200);
  EXPECT_EQ(Red(TestReadPixel(TestPixelX(-3), 300)), 0);
}

TEST(DrawSpriteBasis, GivesAnOrthonormalBasisAcrossTheView) {
  const _VNT_VECTOR views[] = {{10, 0, 0}, {0, 0, 10}, {3, 4, 5}, {0, 7, 0}, {0, -7, 0}, {0, 0, 0}};
  for (const _VNT_VECTOR& v : views) {
    _VNT_VECTOR r, u;
    DrawSpriteBasis(v, r, u);
    auto dot = [](const _VNT_VECTOR& a, const _VNT_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    EXPECT_NEAR(dot(r, r), 1, 1e-5);
    EXPECT_NEAR(dot(u, u), 1, 1e-5);
    EXPECT_NEAR(dot(r, u), 0, 1e-5);
    EXPECT_NEAR(dot(r, v), 0, 1e-4);
    EXPECT_NEAR(dot(u, v), 0, 1e-4);
  }
}

}  // namespace
