// The scene builder: defaults set once, arrays it keeps, welded faces and
// neighbours, and a scene the writer and the reader accept.
#include "scene.h"
#include "scene_builder.h"
#include "scene_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Two triangles of a quad whose shared edge has its own vertices on each
// side, as a texture seam gives them.
const std::vector<_VNT_VECTOR> kSeamVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
const std::vector<_VNT_FACE> kSeamFaces = {{0, 1, 2}, {3, 4, 5}};

TEST(SceneBuilder, NewSceneAndObjectHaveTheirDefaults) {
  SceneBuilder b("demo");
  EXPECT_EQ(b.scene.name.view(), "demo");
  EXPECT_EQ(b.scene.versionmajor, 1);
  EXPECT_EQ(b.scene.versionminor, 2);
  EXPECT_EQ(b.scene.drawdistance, 100000.0f);
  EXPECT_EQ(b.scene.lightscale, 1.0f);
  const _VNT_OBJECT& o = b.Object("box");
  EXPECT_EQ(o.name.view(), "box");
  EXPECT_EQ(o.visible, 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(o.matrix[r][c], r == c ? 1.0f : 0.0f);
}

TEST(SceneBuilder, WeldsPositionsExactlyOrOnAGrid) {
  EXPECT_EQ(SceneWeldFaces(kSeamVertices, kSeamFaces, 0.0f)[1].a, 2);  // vertex 3 is vertex 2
  std::vector<_VNT_VECTOR> near = kSeamVertices;
  near[3].x += 0.0001f;
  EXPECT_EQ(SceneWeldFaces(near, kSeamFaces, 0.0f)[1].a, 3);
  EXPECT_EQ(SceneWeldFaces(near, kSeamFaces, 1000.0f)[1].a, 2);
}

// How many edges of `face` have `other` across them.
int edges_to(const _VNT_FACE& face, int32_t other) {
  return (face.a == other) + (face.b == other) + (face.c == other);
}

TEST(SceneBuilder, NeighboursComeFromTheWeldedFaces) {
  SceneBuilder b("seam");
  _VNT_OBJECT& welded = b.Object("welded");
  b.Mesh(welded, kSeamVertices, {}, {}, kSeamFaces);
  b.Neighbours(welded, SceneWeldFaces(kSeamVertices, kSeamFaces, 0.0f));
  EXPECT_EQ(edges_to(welded.neighbours[0], 1), 1);
  EXPECT_EQ(edges_to(welded.neighbours[1], 0), 1);
  EXPECT_EQ(welded.hasnormals, 0);
  EXPECT_EQ(welded.normals, nullptr);

  // Without a welded table the seam splits the faces.
  _VNT_OBJECT& split = b.Object("split");
  b.Mesh(split, kSeamVertices, {}, {}, kSeamFaces);
  b.FindNeighbours(split);
  EXPECT_EQ(split.origfaces, nullptr);
  EXPECT_EQ(edges_to(split.neighbours[0], 1), 0);
}

TEST(SceneBuilder, FinishedSceneWritesAndReadsBackAfterAMove) {
  TestLoadBase();  // the reader's blocks come from the base library
  SceneBuilder first("moved");
  _VNT_MATERIAL m{};
  m.name.assign("m");
  first.Material(m);
  _VNT_OBJECT& o = first.Object("quad");
  first.Mesh(o, kSeamVertices, {}, {}, kSeamFaces);
  first.Neighbours(o, SceneWeldFaces(kSeamVertices, kSeamFaces, 0.0f));
  first.ObjectKeys(o, {{0, 1, 2, 3}, {10, 4, 5, 6}});
  first.Light("sun").pos = {1, 2, 3};
  first.CameraTracks({{0, 10, 0, 0}}, {{0, 0, 0, 0}});
  SceneBuilder b = std::move(first);
  const _VNT_SCENE& s = b.Finish();
  EXPECT_EQ(s.lights[0].name.view(), "sun");
  EXPECT_EQ(s.lights[0].enabled, 1);
  EXPECT_EQ(s.lights[1].name.view(), "light 1");
  EXPECT_EQ(s.lights[7].name.view(), "light 7");

  const std::vector<uint8_t> bytes = SaveSceneBytes(s, false);
  SceneMemoryInput in(bytes, "moved.vnt");
  _VNT_SCENE back{};
  ReadScene(back, in);
  ASSERT_EQ(back.objectcount, 1);
  EXPECT_EQ(back.objects[0].facecount, 2);
  EXPECT_EQ(back.objects[0].poskeycount, 2);
  EXPECT_EQ(back.objects[0].poskeys[1].z, 6.0f);
  EXPECT_EQ(edges_to(back.objects[0].neighbours[0], 1), 1);
  EXPECT_EQ(back.cameraposcount, 1);
  FreeScene(back);
}

}  // namespace
