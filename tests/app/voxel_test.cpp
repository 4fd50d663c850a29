// The voxel sphere field: sphere centres, the field values near sphere
// surfaces, the draw pass through ObjectOffset/ObjectScale and its restore,
// and the floor grid.
#include "GL.h"
#include "picture.h"
#include "render.h"
#include "scene.h"
#include "settings.h"
#include "test_support.h"
#include "voxel.h"

#include "../engine/render_fixture.h"
#include "gl_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Spheres 2 and 3 far away, so that only sphere 1 reaches the lattice.
void OneSphere(VoxelSphere s[3], VoxelSphere first) {
  s[0] = first;
  s[1] = {500, 500, 500, 3};
  s[2] = {-500, -500, -500, 4};
}

// The field's pass with the spheres of the window's first moment; the number
// of lit cells.
int FieldAtWindowStart() {
  VoxelSphere s[3];
  VoxelSpheres(28200, s);
  VoxelFieldPass(s);
  int lit = 0;
  for (int k = -8; k <= 8; ++k)
    for (int j = -8; j <= 8; ++j)
      for (int i = -8; i <= 8; ++i) lit += VoxelCell(i, j, k) > 0 ? 1 : 0;
  return lit;
}

TEST(VoxelField, CentresAtTheStartOfTheWindow) {
  VoxelSphere s[3];
  VoxelSpheres(28200, s);
  const float expected[3][3] = {
      {-0.4950f, -3.3117f, 0.7414f}, {0.5153f, -4.4575f, 0.1276f}, {-2.3562f, 0.4122f, -1.9351f}};
  const float radii[3] = {2, 3, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s[i].x, expected[i][0], 1e-4) << "sphere " << i + 1;
    EXPECT_NEAR(s[i].y, expected[i][1], 1e-4) << "sphere " << i + 1;
    EXPECT_NEAR(s[i].z, expected[i][2], 1e-4) << "sphere " << i + 1;
    EXPECT_EQ(s[i].radius, radii[i]);
  }
}

TEST(VoxelField, ValuesOnAndNearTheSurface) {
  struct Case {
    float radius;  // sphere 1 at the origin; the cell (3, 0, 0) is 3 away
    float value;
  };
  const Case cases[] = {{3.0f, 1.0f}, {4.0f, 1.0f}, {2.5f, 0.5f}, {2.0f, 0.0f}, {1.0f, 0.0f}, {2.75f, 0.75f}};
  for (const Case& c : cases) {
    VoxelSphere s[3];
    OneSphere(s, {0, 0, 0, c.radius});
    VoxelFieldPass(s);
    EXPECT_FLOAT_EQ(VoxelCell(3, 0, 0), c.value) << "radius " << c.radius;
  }
}

TEST(VoxelField, EachCellHoldsTheLargestContribution) {
  VoxelSphere s[3];
  OneSphere(s, {0, 0, 0, 2.5f});  // cell (3, 0, 0): 0.5 outside sphere 1
  s[1] = {3, 0, 0.5f, 3};         // ... and inside sphere 2
  VoxelFieldPass(s);
  EXPECT_EQ(VoxelCell(3, 0, 0), 1.0f);
  // Sphere 3 raises a cell but never lowers it.
  s[1] = {500, 500, 500, 3};
  s[2] = {3, 0, 3.75f, 3};  // cell (3, 0, 0) 0.75 outside: 0.25 < 0.5
  VoxelFieldPass(s);
  EXPECT_FLOAT_EQ(VoxelCell(3, 0, 0), 0.5f);
}

TEST(VoxelField, OnlyTheUsedCellsAreWritten) {
  VoxelCell(10, 10, 10) = 7;
  VoxelCell(-9, 0, 0) = 7;
  VoxelSphere s[3];
  OneSphere(s, {8, 0, 0, 5});
  VoxelFieldPass(s);
  EXPECT_EQ(VoxelCell(10, 10, 10), 7);
  EXPECT_EQ(VoxelCell(-9, 0, 0), 7);
  EXPECT_EQ(VoxelCell(8, 0, 0), 1);
  EXPECT_EQ(VoxelCell(-8, -8, -8), 0);
}

// The floor's lines are as wide in the picture at any size: 6 and 1 pixels
// of the 800 x 600 picture.
TEST(VoxelField, TheFloorsLinesFollowThePicturesSize) {
  TestFrameStart();
  struct Case {
    int w, h;
    double thick, thin;
  } cases[] = {{800, 600, 6.0, 1.0}, {1600, 1200, 12.0, 2.0}, {640, 480, 4.8, 0.8}};
  for (const Case& c : cases) {
    SetPictureSize(c.w, c.h);
    GLHookScope hooks;
    VoxelFloor();
    const std::vector<GLCall> widths = GLCallsNamed("glLineWidth");
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_NEAR(widths[0].arg(0), c.thick, 1e-6) << c.h;
    EXPECT_NEAR(widths[1].arg(0), c.thin, 1e-6) << c.h;
  }
  SetPictureSize(800, 600);
}

TEST(VoxelField, TheStraightforwardPathRendersOncePerLitCellAndRestoresTheSettings) {
  TestFrameStart();
  TestSceneBuilder b;
  b.Camera({0, -600, 300}, {0, 0, 0}, 0.8f);
  b.Object(TestCube({0, 0, 0}, 60), b.Material());
  TestScene sphere(b);
  const int lit = FieldAtWindowStart();
  ASSERT_GT(lit, 0);

  ObjectCount = 0;
  {
    GLHookScope hooks;
    DrawVoxelFieldEach(sphere.s, 28200, 0);
    EXPECT_EQ(static_cast<int>(GLCallsNamed("gluPerspective").size()), lit);
    // The floor: two passes of 84 segments, thick and dim, then thin and bright.
    const std::vector<GLCall> widths = GLCallsNamed("glLineWidth");
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0].arg(0), 6.0);
    EXPECT_EQ(widths[1].arg(0), 1.0);
    size_t floor_vertices = 0;
    bool in_lines = false;
    for (const GLCall& c : GLCalls) {
      if (c.name == "glBegin") in_lines = c.e(0) == GL_LINES;
      if (c.name == "glVertex3f" && in_lines) {
        ++floor_vertices;
        EXPECT_EQ(c.arg(2), -200.0);
      }
    }
    EXPECT_EQ(floor_vertices, 2u * 168u);
  }
  EXPECT_EQ(ObjectCount, lit);
  EXPECT_EQ(ObjectOffset.x, 0.0f);
  EXPECT_EQ(ObjectOffset.y, 0.0f);
  EXPECT_EQ(ObjectOffset.z, 0.0f);
  EXPECT_EQ(ObjectScale.x, 1.0f);
  EXPECT_EQ(ObjectScale.y, 1.0f);
  EXPECT_EQ(ObjectScale.z, 1.0f);
  TestWritePng("voxel_field");
}

TEST(VoxelField, CellsArePlacedAndScaledByTheirValue) {
  TestFrameStart();
  TestSceneBuilder b;
  b.Object(TestQuad(0, -10, -10, 10, 10), b.Material());
  b.Camera({400, 0, 0}, {0, 0, 0}, 0.8f);
  TestScene sphere(b);
  VoxelSphere s[3];
  OneSphere(s, {2, 0, 0, 0});  // only (2, 0, 0) is lit: its neighbours are 1 away
  VoxelFieldPass(s);
  GLHookScope hooks;
  VoxelDrawPassEach(sphere.s, 0);
  // One render; the object gets the offset (40, 0, 0), then the scale 0.1.
  ASSERT_EQ(GLCallsNamed("gluPerspective").size(), 1u);
  size_t at = 0;
  while (at < GLCalls.size() && !(GLCalls[at].name == "glTranslatef" && GLCalls[at].arg(0) == 40.0)) ++at;
  ASSERT_LT(at + 1, GLCalls.size());
  EXPECT_EQ(GLCalls[at].arg(1), 0.0);
  EXPECT_EQ(GLCalls[at + 1].name, "glScalef");
  EXPECT_FLOAT_EQ(static_cast<float>(GLCalls[at + 1].arg(0)), 0.1f);
}

// The field's own path: one render set-up and one draw for all lit cells,
// the floor after it, the settings back at rest.
TEST(VoxelField, AllLitCellsGoIntoAFewDraws) {
  TestFrameStart();
  TestSceneBuilder b;
  b.Camera({0, -600, 300}, {0, 0, 0}, 0.8f);
  b.Object(TestCube({0, 0, 0}, 60), b.Material());
  TestScene sphere(b);
  const int lit = FieldAtWindowStart();
  ObjectCount = 0;
  // The depth test does not decide (a polygon offset of nothing): no cube
  // hides another, and every cell but those too small to reach a pixel's
  // centre is drawn whole.
  GLENABLE(GL_POLYGON_OFFSET_FILL);
  {
    GLHookScope hooks;
    DrawVoxelField(sphere.s, 28200, 0);
    EXPECT_EQ(GLCallsNamed("gluPerspective").size(), 1u);
    const std::vector<GLCall> draws = GLCallsNamed("glDrawElements");
    ASSERT_GE(draws.size(), 1u);
    EXPECT_LE(draws.size(), 8u);
    double indices = 0;
    for (const GLCall& d : draws) indices += d.arg(1);
    EXPECT_EQ(std::fmod(indices, 3.0 * 12), 0.0);
    EXPECT_LE(indices, 3.0 * 12 * lit);
    EXPECT_GE(indices, 3.0 * 12 * lit * 0.95);
    EXPECT_EQ(GLCallsNamed("glLineWidth").size(), 2u);
  }
  GLDISABLE(GL_POLYGON_OFFSET_FILL);
  EXPECT_EQ(ObjectCount, lit);
  EXPECT_EQ(ObjectOffset.z, 0.0f);
  EXPECT_EQ(ObjectScale.z, 1.0f);
}

}  // namespace
