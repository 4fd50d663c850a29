// Engine settings, counters and the object utilities.
#include "GL.h"
#include "anim.h"
#include "framebuffer.h"
#include "particles.h"
#include "scene_file.h"
#include "shadow.h"
#include "settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A scene whose objects carry the given names, every object visible.
struct NamedScene {
  // The scene holds a pointer into this vector. Growing the vector would leave that pointer stale,
  // and a copied NamedScene would still point at the objects of the first one.
  std::vector<_VNT_OBJECT> objects;
  _VNT_SCENE scene{};
  explicit NamedScene(const std::vector<std::string>& names) : objects(names.size()) {
    for (size_t i = 0; i < names.size(); ++i) {
      objects[i] = {};
      objects[i].name.assign(names[i]);
      objects[i].visible = 1;
    }
    scene.objectcount = static_cast<int32_t>(objects.size());
    // Without names the table is null and the count 0, the state FindObjectWithoutObjects starts
    // from.
    scene.objects = objects.empty() ? nullptr : objects.data();
  }
  std::vector<int> visible() const {
    std::vector<int> v;
    for (const _VNT_OBJECT& o : objects) v.push_back(o.visible);
    return v;
  }
};

TEST(Settings, EngineInitRestoresEveryDefault) {
  // Each value set here differs from the default expected below, so a setting that the init leaves
  // out keeps its odd value and fails the test.
  ObjectOffset = {1, 2, 3};
  ObjectScale = {4, 5, 6};
  ClipPlaneEnabled = true;
  ClipPlane[2] = 7;
  ProjectionScale = 3;
  AnisotropicFiltering = false;
  CombinedEnvironmentLayer = true;
  FlarePointSize = 1;
  GlowSize = 64;
  PickX = 10;
  PickY = 20;
  TriangleCount = ObjectCount = ParticleCount = 99;
  CameraEye = {1, 1, 1};
  CameraTarget = {2, 2, 2};
  Engine_init();
  EXPECT_EQ(ObjectOffset.x, 0.0f);
  EXPECT_EQ(ObjectOffset.y, 0.0f);
  EXPECT_EQ(ObjectOffset.z, 0.0f);
  EXPECT_EQ(ObjectScale.x, 1.0f);
  EXPECT_EQ(ObjectScale.y, 1.0f);
  EXPECT_EQ(ObjectScale.z, 1.0f);
  EXPECT_FALSE(ClipPlaneEnabled);
  for (double c : ClipPlane) EXPECT_EQ(c, 0.0);
  EXPECT_EQ(ProjectionScale, 1.0f);
  EXPECT_TRUE(AnisotropicFiltering);
  EXPECT_FALSE(CombinedEnvironmentLayer);
  EXPECT_EQ(FlarePointSize, 5);
  EXPECT_EQ(GlowSize, 8);
  EXPECT_EQ(PickX, 0);
  EXPECT_EQ(PickY, 0);
  EXPECT_EQ(TriangleCount, 0);
  EXPECT_EQ(ObjectCount, 0);
  EXPECT_EQ(ParticleCount, 0);
  EXPECT_EQ(CameraEye.x, 0.0f);
  EXPECT_EQ(CameraTarget.z, 0.0f);
  // These two are compile-time constants, so there is nothing to reset; a changed value stops the
  // build instead of failing the run.
  static_assert(WireframeOverlay);
  static_assert(WireframeLineWidth == 2.0f);
}

// The records the other modules keep: the camera segments, the frame-buffer
// texture names, the shadow extent and the particles' generator start again
// too; the scene writer's version has SceneLoader_init.
TEST(Settings, EngineInitResetsEveryEngineRecord) {
  LastCamera.CameraPosSegment = 3;
  LastCamera.CameraTargetSegment = 4;
  FrameBufferTextures[7] = 12;
  GlowTexture = 13;
  ShadowVolumeExtent = 2.5f;
  ParticleRandomSeed(42);
  SceneWriter.version_minor = 9;
  Engine_init();
  EXPECT_EQ(LastCamera.CameraPosSegment, 0);
  EXPECT_EQ(LastCamera.CameraTargetSegment, 0);
  EXPECT_EQ(FrameBufferTextures[7], 0u);
  EXPECT_EQ(GlowTexture, 0u);
  EXPECT_EQ(ShadowVolumeExtent, 0.0f);
  EXPECT_EQ(ParticleRandomState(), PARTICLE_RANDOM_SEED);
  // The 9 has to survive Engine_init, otherwise the check after SceneLoader_init would not show
  // which of the two put the version back.
  EXPECT_EQ(SceneWriter.version_minor, 9);
  SceneLoader_init();
  EXPECT_EQ(SceneWriter.version_major, 1);
  EXPECT_EQ(SceneWriter.version_minor, 2);
}

TEST(Settings, SetObjectOffset) {
  Engine_init();
  SetObjectOffset(1.5f, -2, 3);
  EXPECT_EQ(ObjectOffset.x, 1.5f);
  EXPECT_EQ(ObjectOffset.y, -2.0f);
  EXPECT_EQ(ObjectOffset.z, 3.0f);
  // The offset is a global, so it is put back here; later tests in the same process would
  // otherwise start with it moved.
  Engine_init();
}

TEST(Settings, FindObjectReturnsTheLastExactMatch) {
  NamedScene s({"J", "gear", "J", "j", "J "});
  // An index of 65535 means no match. That is also the answer for a mere prefix such as "gea" and
  // for the empty name, which no object here carries.
  struct Case {
    const char* name;
    int32_t index;
  } cases[] = {
      {"J", 2},            // two objects named J: the higher index
      {"gear", 1},
      {"j", 3},            // letter case matters
      {"J ", 4},           // so does length
      {"Gear", 65535},
      {"gea", 65535},
      {"", 65535},
  };
  // The quotes in the failure text make the trailing space of "J " visible.
  for (const Case& c : cases) EXPECT_EQ(FindObject(s.scene, c.name), c.index) << '"' << c.name << '"';
}

TEST(Settings, FindObjectWithoutObjects) {
  NamedScene empty({});
  EXPECT_EQ(FindObject(empty.scene, "J"), 65535);
  // A count without a table (a scene whose objects were never allocated).
  empty.scene.objectcount = 3;
  EXPECT_EQ(FindObject(empty.scene, "J"), 65535);
  // There is nothing to compare here: the call has to return without following the null table,
  // although the count says 3.
  HideObject(empty.scene, "J");
}

// Hiding and showing act on both objects named J, where FindObject would give just the higher
// index.
TEST(Settings, ShowAndHideEveryObjectOfTheName) {
  NamedScene s({"J", "B", "J", "j"});
  HideObject(s.scene, "J");
  EXPECT_EQ(s.visible(), (std::vector<int>{0, 1, 0, 1}));
  HideObject(s.scene, "nothing");
  EXPECT_EQ(s.visible(), (std::vector<int>{0, 1, 0, 1}));
  HideObject(s.scene, "B");
  // B was hidden just before and has to stay hidden, so showing J must not touch other names.
  ShowObject(s.scene, "J");
  EXPECT_EQ(s.visible(), (std::vector<int>{1, 0, 1, 1}));
}

TEST(Settings, SceneErrorLogsOneLine) {
  LogCapture log;
  SceneError("VANTREL: Scene not renderable without camera animation target and position track");
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "VANTREL: Scene not renderable without camera animation target and position track"});
}

TEST(Settings, ClearScreenClearsColourDepthAndStencil) {
  TestGLContext();
  // The buffers are first filled with values that differ from the expected ones: a bright colour,
  // depth 0.25 and stencil 7. Otherwise a ClearScreen that did nothing could pass.
  GLCLEARCOLOR(1, 0.5f, 0.25f, 1);
  GLCLEARDEPTH(0.25);
  GLCLEARSTENCIL(7);
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The clear values for depth and stencil go back to 1 and 0 before the call, but the clear
  // colour stays bright.
  GLCLEARDEPTH(1.0);
  GLCLEARSTENCIL(0);
  ClearScreen();
  // The clear colour set above was not put back, so a black pixel shows that ClearScreen sets its
  // own.
  EXPECT_EQ(TestReadPixel(400, 300), 0u);
  // Both start values differ from the expected 0 and 1, so a read that fails cannot pass for a
  // cleared buffer.
  unsigned char stencil = 99;
  float depth = 0;
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(400, 300, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
  GLREADPIXELS(400, 300, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_EQ(stencil, 0);
  EXPECT_EQ(depth, 1.0f);
}

}  // namespace
