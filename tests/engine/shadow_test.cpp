// Stencil shadow volumes: light-facing faces, contour edges, the volume
// quads, and the stencil values they leave, read back from the stencil
// buffer.
#include "render_fixture.h"
#include "gl_recorder.h"

#include "anim.h"
#include "mesh_edges.h"
#include "shadow.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

uint8_t StencilAt(int x, int y) {
  uint8_t v = 255;
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
  return v;
}

// The contour edges of object o as unordered vertex pairs.
std::set<std::pair<int, int>> ContourEdges(const _VNT_OBJECT& o) {
  std::set<std::pair<int, int>> edges;
  for (int32_t f = 0; f < o.facecount; ++f)
    for (int e = 0; e < 3; ++e)
      if (o.contour[f * 3 + e]) {
        const int a = FaceCorner(o.faces[f], e), b = FaceCorner(o.faces[f], e + 1);
        edges.insert({std::min(a, b), std::max(a, b)});
      }
  return edges;
}

TEST(MeshEdges, CornersAndNeighboursByEdgeNumber) {
  _VNT_FACE f{7, 8, 9};
  EXPECT_EQ(FaceCorner(f, 0), 7);
  EXPECT_EQ(FaceCorner(f, 2), 9);
  EXPECT_EQ(FaceCorner(f, 3), 7);  // modulo 3
  EXPECT_EQ(FaceCorner(f, 4), 8);
  SetFaceNeighbour(f, 4, -1);
  EXPECT_EQ(f.b, -1);
  EXPECT_EQ(FaceNeighbour(f, 1), -1);
}

TEST(ShadowVolumes, ClosedMeshContourIsItsSilhouetteFromTheLight) {
  TestFrameStart();
  TestSceneBuilder b;
  b.Object(TestCube({0, 0, 0}, 1), b.Material());
  TestScene s(b);
  _VNT_OBJECT& o = s.s.objects[0];
  // Light far along +X: only the +X side (vertices 1, 3, 5, 7) faces it.
  MarkLightFacingFaces(o, {100, 0, 0}, {0, 0, 0});
  int lit = 0;
  for (int32_t f = 0; f < o.facecount; ++f) lit += o.lightvisible[f] ? 1 : 0;
  EXPECT_EQ(lit, 2);
  FindContourEdges(o);
  EXPECT_EQ(ContourEdges(o), (std::set<std::pair<int, int>>{{1, 3}, {3, 7}, {5, 7}, {1, 5}}));

  // From a corner direction three sides are lit; the silhouette is the
  // hexagon around them.
  MarkLightFacingFaces(o, {100, 100, 100}, {0, 0, 0});
  FindContourEdges(o);
  EXPECT_EQ(ContourEdges(o), (std::set<std::pair<int, int>>{{1, 3}, {2, 3}, {2, 6}, {4, 6}, {4, 5}, {1, 5}}));

  s.s.volumequadcount = 0;
  ShadowVolumeExtent = 2;
  BuildShadowVolume(s.s, o, {100, 100, 100}, {0, 0, 0});
  EXPECT_EQ(s.s.volumequadcount, 6);
  // Each quad: A, A + k (A - L), B + k (B - L), B.
  const _VNT_VECTOR* q = s.s.volumevertices;
  for (int i = 0; i < 6; ++i) {
    const _VNT_VECTOR& a = q[4 * i];
    const _VNT_VECTOR& a2 = q[4 * i + 1];
    EXPECT_FLOAT_EQ(a2.x, a.x + 2 * (a.x - 100));
    EXPECT_FLOAT_EQ(a2.z, a.z + 2 * (a.z - 100));
  }
}

TEST(ShadowVolumes, OpenEdgesOfLitFacesAreContourEdges) {
  TestFrameStart();
  TestSceneBuilder b;
  b.Object(TestQuad(0, -1, -1, 1, 1), b.Material());
  TestScene s(b);
  _VNT_OBJECT& o = s.s.objects[0];
  MarkLightFacingFaces(o, {10, 0, 0}, {0, 0, 0});
  FindContourEdges(o);
  // The four border edges, not the shared diagonal 0-2.
  EXPECT_EQ(ContourEdges(o), (std::set<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {0, 3}}));

  // Seen from behind nothing faces the light: no contour, no quads.
  MarkLightFacingFaces(o, {-10, 0, 0}, {0, 0, 0});
  FindContourEdges(o);
  EXPECT_TRUE(ContourEdges(o).empty());
  s.s.objects[0].castshadow = 1;
  GLHookScope hooks;
  RenderShadowVolumes(s.s, {-10, 0, 0}, 0);
  EXPECT_EQ(s.s.volumequadcount, 0);
  const std::vector<GLCall> draws = GLCallsNamed("glDrawElements");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].arg(1), 0);
}

TEST(ShadowVolumes, TheTrackMovesTheVolume) {
  TestFrameStart();
  TestSceneBuilder b;
  const int32_t o = b.Object(TestQuad(0, -1, -1, 1, 1), b.Material());
  b.ObjectKeys(o, {{0, 0, 5, 0}});
  b.object(o).castshadow = 1;
  TestScene s(b);
  RenderShadowVolumes(s.s, {10, 5, 0}, 0);
  EXPECT_EQ(s.s.volumequadcount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_GE(s.s.volumevertices[4 * i].y, 4.0f);
}

TEST(ShadowVolumes, InvisibleOrNonCastingObjectsCastNothing) {
  for (int which = 0; which < 2; ++which) {
    TestFrameStart();
    TestSceneBuilder b;
    const int32_t o = b.Object(TestCube({2, 0, 0}, 1), b.Material());
    b.object(o).castshadow = which == 0 ? 0 : 1;
    b.object(o).visible = which == 0 ? 1 : 0;
    TestScene s(b);
    GLHookScope hooks;
    RenderShadowVolumes(s.s, {10, 6, 0}, 0);
    EXPECT_TRUE(GLCallsNamed("glDrawElements").empty());
  }
}

// A wall at x = -2 behind a cube at (2, 0, 0), the light up and to the side
// (10, 6, 0), the camera at (10, 0, 0). The wall point (-2, -3, 0), straight
// behind the cube from the light, is in shadow and visible past the cube.
struct ShadowScene {
  TestSceneBuilder b;
  TestScene s;
  int32_t cube = 0, wall = 0, blocker = -1;
  explicit ShadowScene(bool with_blocker) {
    wall = b.Object(TestQuad(-2, -20, -20, 20, 20), b.Material("wall"));
    b.material(b.object(wall).material).ambient = {0.8f, 0.8f, 0.8f};
    cube = b.Object(TestCube({2, 0, 0}, 1), b.Material("cube"));
    b.material(b.object(cube).material).ambient = {1, 0, 0};
    b.object(cube).castshadow = 1;
    b.object(cube).backfacecull = 1;
    if (with_blocker) {
      // A small card at x = 8 over the pixel of the wall point (-2, -3, 1).
      blocker = b.Object(TestQuad(8, -0.6f, 0.07f, -0.4f, 0.27f), b.Material("card"));
      b.material(b.object(blocker).material).ambient = {0, 1, 0};
    }
    b.Load(s.s);
  }
  void Draw(float extent) {
    ClearScreen();
    RenderScene(s.s, 0);
    s.s.volumeextent = extent;
    RenderShadowVolumes(s.s, {10, 6, 0}, 0);
  }
};

// Pixel of a point at depth x (eye at x = 10) for the standard camera.
int Px(float x, float y) { return static_cast<int>(std::lround(400 + 300 * y / (10 - x))); }
int Py(float x, float z) { return static_cast<int>(std::lround(300 + 300 * z / (10 - x))); }

TEST(ShadowVolumes, StencilIsOneInsideTheVolumeAndZeroOutside) {
  TestFrameStart();
  ShadowScene sc(false);
  sc.Draw(1000);
  EXPECT_EQ(StencilAt(Px(-2, -3), Py(-2, 0)), 1);  // wall in shadow
  EXPECT_EQ(StencilAt(Px(-2, 5), Py(-2, 0)), 0);   // wall in the light
  EXPECT_EQ(StencilAt(Px(-2, 0), Py(-2, 8)), 0);
  EXPECT_EQ(StencilAt(Px(3, 0), Py(3, 0)), 0);     // the cube's lit front
  // The pass leaves the stencil test on with GL_ALWAYS and restores writes.
  EXPECT_EQ(GLISENABLED(GL_STENCIL_TEST), GL_TRUE);
  GLboolean mask[4] = {};
  GLGETBOOLEANV(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0], GL_TRUE);

  // For the picture: darken where the stencil is set.
  GLSTENCILFUNC(GL_NOTEQUAL, 0, ~0u);
  GLDISABLE(GL_DEPTH_TEST);
  GLENABLE(GL_BLEND);
  GLBLENDFUNC(GL_ZERO, GL_SRC_COLOR);
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_CULL_FACE);
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  GLCOLOR3F(0.3f, 0.3f, 0.3f);
  GLBEGIN(GL_TRIANGLE_STRIP);
  GLVERTEX3F(-1, -1, 0);
  GLVERTEX3F(1, -1, 0);
  GLVERTEX3F(-1, 1, 0);
  GLVERTEX3F(1, 1, 0);
  GLEND();
  GLDISABLE(GL_STENCIL_TEST);
  GLDISABLE(GL_BLEND);
  EXPECT_LT(Red(TestReadPixel(Px(-2, -3), Py(-2, 0))), 100);
  EXPECT_GT(Red(TestReadPixel(Px(-2, 5), Py(-2, 0))), 150);
  TestWritePng("shadow_volumes");
}

TEST(ShadowVolumes, StencilIsZeroInFrontOfAndBehindTheVolume) {
  TestFrameStart();
  {
    // A card in front of the volume over a shadowed wall point.
    ShadowScene sc(true);
    sc.Draw(1000);
    EXPECT_EQ(StencilAt(Px(-2, -3), Py(-2, 1)), 0);
    EXPECT_EQ(Green(TestReadPixel(Px(-2, -3), Py(-2, 1))), 255);  // the card is there
    EXPECT_EQ(StencilAt(Px(-2, -3), Py(-2, 0)), 1);
  }
  // Light beside the cube: its volume runs along -Y, across the view. The
  // camera ray to the wall point (-2, -5, 0) passes through both sides of the
  // volume in front of the wall (0); a card put inside the volume on that ray
  // shows the crossing (1).
  for (bool card : {false, true}) {
    SCOPED_TRACE(card ? "card inside the volume" : "wall behind the volume");
    TestSceneBuilder b;
    b.Object(TestQuad(-2, -20, -20, 20, 20), b.Material("wall"));
    const int32_t cube = b.Object(TestCube({2, 0, 0}, 1), b.Material("cube"));
    b.object(cube).castshadow = 1;
    b.object(cube).backfacecull = 1;
    if (card) b.Object(TestQuad(2, -3.6f, -0.3f, -3.1f, 0.3f), b.Material("card"));
    TestScene s(b);
    ClearScreen();
    RenderScene(s.s, 0);
    RenderShadowVolumes(s.s, {2, 10, 0}, 0);
    EXPECT_EQ(StencilAt(Px(-2, -5), Py(-2, 0)), card ? 1 : 0);
  }
  GLDISABLE(GL_STENCIL_TEST);
}

}  // namespace
