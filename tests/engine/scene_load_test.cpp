// Scene loading: validation of what the renderer relies on, the preparation
// values, the neighbour search against the pairwise reference, the release of
// a whole scene, and the buffer objects in a real GL context.
#include "Base.h"
#include "GL.h"
#include "InputError.h"
#include "scene.h"
#include "scene_file.h"
#include "scene_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks scene reading, preparation, neighbour search, release and buffer upload by loading small
// scenes built in memory and comparing the results with hand-computed or independently computed
// values. Test bytes come either from the scene writer, fed with a SampleScene, or from a
// ChunkBuilder where exact chunks matter. They go through ReadScene and then PrepareScene into the
// one scene record of the fixture, which TearDown releases. Validation tests stop after ReadScene
// and examine the error text instead. The upload test takes the route through a real file and
// LoadScene, and needs a current GL context first.
class SceneLoad : public ::testing::Test {
 protected:
  void SetUp() override { TestLoadBase(); }
  // Runs after tests that have already freed the scene as well. That works because FreeScene
  // leaves the record all zero, so the second call finds nothing to release.
  void TearDown() override { FreeScene(scene); }

  // An exception from either step is not caught here, so an unexpected load error fails the
  // calling test.
  void ReadAndPrepare(const std::vector<uint8_t>& bytes) {
    SceneMemoryInput in(bytes, "mem.vnt");
    ReadScene(scene, in);
    PrepareScene(scene);
  }
  // Returns the message of the InputError, or a fixed text when the read succeeds, so a missing
  // error shows up as a failed search in the message. Other exception types pass through.
  std::string ReadError(const std::vector<uint8_t>& bytes) {
    SceneMemoryInput in(bytes, "bad.vnt");
    try {
      ReadScene(scene, in);
    } catch (const InputError& e) {
      return e.what();
    }
    return "(no error)";
  }

  // Zero-filled from the start, so that TearDown can free it even when a test never loads
  // anything.
  _VNT_SCENE scene{};
};

// The pairwise search, written as plainly as possible.
void BruteNeighbours(const _VNT_FACE* faces, int32_t n, std::vector<_VNT_FACE>& out) {
  // -1 means no neighbour across that edge. Entry a belongs to edge a-b, entry b to edge b-c and
  // entry c to edge c-a.
  out.assign(static_cast<size_t>(n), _VNT_FACE{-1, -1, -1});
  auto corner = [](const _VNT_FACE& f, int e) { return e == 0 ? f.a : e == 1 ? f.b : f.c; };
  // Returns a reference, so the same edge numbering that reads corners also serves to write
  // results.
  auto entry = [](_VNT_FACE& f, int e) -> int32_t& { return e == 0 ? f.a : e == 1 ? f.b : f.c; };
  for (int32_t j = 0; j + 1 < n; ++j)
    for (int32_t k = j + 1; k < n; ++k)
      for (int a = 0; a < 3; ++a) {
        // The first later face that shares the edge wins, and an edge that already has a partner
        // starts no new pairing. With faces 0, 1 and 2 on one edge, 0 and 1 name each other and 2
        // keeps -1; a fourth face would pair with 2. BuildNeighbours has to reproduce this order
        // dependence exactly.
        if (entry(out[j], a) != -1) continue;
        int32_t p = corner(faces[j], a), q = corner(faces[j], (a + 1) % 3);
        // No break after a match: a degenerate face k such as {0, 1, 0} has two edges between 0
        // and 1, and both must receive j.
        for (int b = 0; b < 3; ++b) {
          int32_t r = corner(faces[k], b), s = corner(faces[k], (b + 1) % 3);
          // The edge matches in either direction, so the winding of the two faces does not matter.
          if ((p == r && q == s) || (p == s && q == r)) {
            entry(out[j], a) = k;
            entry(out[k], b) = j;
          }
        }
      }
}

// ---- neighbours ----------------------------------------------------------------

TEST(BuildNeighbours, TwoTrianglesShareOneEdge) {
  // The shared edge is 1-2: it is edge b of face 0 and, run backwards as 2-1, edge a of face 1.
  // Hence only nb[0].b and nb[1].a are set.
  _VNT_FACE faces[2] = {{0, 1, 2}, {2, 1, 3}};
  _VNT_FACE nb[2];
  _VNT_OBJECT o{};
  o.facecount = 2;
  // Only origfaces is given and faces stays null, since the search works on origfaces alone.
  o.origfaces = faces;
  o.neighbours = nb;
  BuildNeighbours(o);
  EXPECT_EQ(nb[0].a, -1);
  EXPECT_EQ(nb[0].b, 1);
  EXPECT_EQ(nb[0].c, -1);
  EXPECT_EQ(nb[1].a, 0);
  EXPECT_EQ(nb[1].b, -1);
  EXPECT_EQ(nb[1].c, -1);
}

TEST(BuildNeighbours, MatchesThePairwiseSearchOnRandomMeshes) {
  // The fixed seed gives the same meshes on each run, so a failing round can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    // Few vertices for many faces: edges shared by three or more faces,
    // degenerate faces with repeated corners, repeated faces.
    const int32_t n = 1 + static_cast<int32_t>(rng() % 60);
    // 2 to 13 vertices for up to 60 faces.
    const int32_t verts = 2 + static_cast<int32_t>(rng() % 12);
    std::vector<_VNT_FACE> faces(static_cast<size_t>(n));
    for (_VNT_FACE& f : faces) {
      f = {static_cast<int32_t>(rng() % verts), static_cast<int32_t>(rng() % verts),
           static_cast<int32_t>(rng() % verts)};
      if (rng() % 5 == 0) f.c = f.a;                 // degenerate
      // Corner 3 becomes -1000000003, so equal corners remain equal and edges are still shared.
      // The search therefore cannot use corner numbers as array indices.
      if (rng() % 9 == 0) f.a = -f.a - 1000000000;   // any numbers, also negative
    }
    // got starts as zeros, and 0 is a valid face number, so an entry the search forgets to set to
    // -1 shows up as a difference.
    std::vector<_VNT_FACE> expect, got(faces.size());
    BruteNeighbours(faces.data(), n, expect);
    _VNT_OBJECT o{};
    o.facecount = n;
    o.origfaces = faces.data();
    o.neighbours = got.data();
    BuildNeighbours(o);
    for (int32_t f = 0; f < n; ++f) {
      ASSERT_EQ(got[f].a, expect[f].a) << "round " << round << " face " << f;
      ASSERT_EQ(got[f].b, expect[f].b) << "round " << round << " face " << f;
      ASSERT_EQ(got[f].c, expect[f].c) << "round " << round << " face " << f;
    }
  }
}

TEST(BuildNeighbours, MatchesThePairwiseSearchOnAClosedMesh) {
  SampleScene s;
  // 20 x 15 quads make 600 faces. Inner edges have exactly two faces and border edges one, so here
  // the result does not depend on which partner is taken first.
  _VNT_OBJECT o = GridObject(s, "grid", 20, 15, false);
  std::vector<_VNT_FACE> expect, got(static_cast<size_t>(o.facecount));
  BruteNeighbours(o.origfaces, o.facecount, expect);
  // Redirects the output from the array kept by the builder to got; origfaces still points into s,
  // which must outlive the search.
  o.neighbours = got.data();
  BuildNeighbours(o);
  EXPECT_EQ(0, std::memcmp(got.data(), expect.data(), got.size() * sizeof(_VNT_FACE)));
}

// ---- preparation -------------------------------------------------------------

// One object with the given faces over the given vertices; version 1.2 with
// neighbours all -1 unless told otherwise.
std::vector<uint8_t> OneObjectFile(const std::vector<_VNT_VECTOR>& v, const std::vector<_VNT_FACE>& f,
                                   uint8_t minor = 2, const std::vector<_VNT_FACE>* neighbours = nullptr,
                                   const std::vector<_VNT_FACE>* orig = nullptr) {
  // A neighbours argument must hold as many entries as f, because the chunk is written with the
  // count of f. The orig argument is written with its own count, which lets a test store fewer
  // origfaces than faces.
  ChunkBuilder b;
  b.Header(1, minor);
  b.Int(5, 1);
  b.Int(6, 1);
  b.Int(34, static_cast<int32_t>(v.size()));
  b.Int(35, static_cast<int32_t>(f.size()));
  b.Plain(6, 51, static_cast<int32_t>(v.size()), 0, v.data());
  b.Plain(9, 52, static_cast<int32_t>(f.size()), 0, f.data());
  std::vector<_VNT_FACE> none(f.size(), _VNT_FACE{-1, -1, -1});
  b.Plain(9, 86, static_cast<int32_t>(f.size()), 0, neighbours ? neighbours->data() : none.data());
  const std::vector<_VNT_FACE>& o = orig ? *orig : f;
  b.Plain(9, 99, static_cast<int32_t>(o.size()), 0, o.data());
  return b.bytes;
}

TEST_F(SceneLoad, FaceNormalsAndCentres) {
  std::vector<_VNT_VECTOR> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  ReadAndPrepare(OneObjectFile(v, {{0, 1, 2}, {0, 1, 1}}));
  const _VNT_OBJECT& o = scene.objects[0];
  EXPECT_EQ(o.facenormals[0].x, 0.0f);
  EXPECT_EQ(o.facenormals[0].y, 0.0f);
  // The cross product (b - a) x (c - a) of this face is (0, 0, 1); the stored normal points the
  // opposite way.
  EXPECT_EQ(o.facenormals[0].z, -1.0f);
  // The centre is the mean of the three corners: (0 + 1 + 0) / 3 in x and in y.
  EXPECT_EQ(o.facecenters[0].x, 1.0f / 3.0f);
  EXPECT_EQ(o.facecenters[0].y, 1.0f / 3.0f);
  EXPECT_EQ(o.facecenters[0].z, 0.0f);
  // A degenerate face (two equal corners) has the zero normal.
  EXPECT_EQ(o.facenormals[1].x, 0.0f);
  EXPECT_EQ(o.facenormals[1].y, 0.0f);
  EXPECT_EQ(o.facenormals[1].z, 0.0f);
}

TEST_F(SceneLoad, SceneValuesAndShadowVolumeIndexPattern) {
  SampleScene s;
  FillFullScene(s);
  // Non-zero in the source, so the zeros expected after loading cannot simply be the sample's own
  // values.
  s.objects[0].rotation = {1, 2, 3};
  ReadAndPrepare(SaveSceneBytes(s.scene, true));
  const int32_t f0 = s.objects[0].facecount, f1 = s.objects[1].facecount;
  // The two objects have passno 2 and 1.
  EXPECT_EQ(scene.maxpass, 2);
  EXPECT_EQ(scene.maxfacecount, std::max(f0, f1));
  EXPECT_EQ(scene.volumeextent, 1000.0f);
  // The sample sets 32 for each material, so the 24 comes from loading.
  for (int32_t m = 0; m < scene.materialcount; ++m) EXPECT_EQ(scene.materials[m].texturebits, 24);
  EXPECT_EQ(scene.objects[0].rotation.x, 0.0f);
  EXPECT_EQ(scene.objects[0].rotation.z, 0.0f);
  // One quad for each edge of each face, summed over all objects: 3 * (12 + 2) = 42.
  const int32_t quads = 3 * (f0 + f1);
  // Quad k owns vertices 4k to 4k + 3 and is drawn as triangles 4k, 4k+1, 4k+2 and 4k+2, 4k+3, 4k.
  const int32_t quad1[6] = {4, 5, 6, 6, 7, 4};
  EXPECT_EQ(0, std::memcmp(scene.volumeindices + 6, quad1, sizeof quad1));
  // Checking quad 41, with indices 164 to 167, shows that the pattern reaches the end for the
  // faces of both objects together.
  const int32_t last = quads - 1;
  const int32_t* q = scene.volumeindices + 6 * last;
  EXPECT_EQ(q[0], 4 * last);
  EXPECT_EQ(q[4], 4 * last + 3);
  EXPECT_EQ(q[5], 4 * last);
  // Ease vectors: both tracks have keys.
  ASSERT_NE(scene.cameraposease, nullptr);
  ASSERT_NE(scene.cameratargetease, nullptr);
  // The first two target keys have x = 0 and x = 1, and the ease vector is a sixth of that
  // difference.
  EXPECT_EQ(scene.cameratargetease[0].x, (1.0f - 0.0f) / 6.0f);
}

TEST_F(SceneLoad, EaseArraysOnlyWithBothCameraTracks) {
  SampleScene s;
  FillFullScene(s);
  // The position track keeps its three keys, yet its ease array must be null too.
  s.scene.cameratargetcount = 0;
  ReadAndPrepare(SaveSceneBytes(s.scene, true));
  EXPECT_EQ(scene.cameraposease, nullptr);
  EXPECT_EQ(scene.cameratargetease, nullptr);
}

TEST_F(SceneLoad, SceneWithoutObjectsGetsEmptyVolumeArrays) {
  ChunkBuilder b;
  b.Header();
  b.Int(5, 0);
  b.Int(6, 0);
  ReadAndPrepare(b.bytes);
  EXPECT_EQ(scene.maxpass, 0);
  EXPECT_EQ(scene.maxfacecount, 0);
  // Without any face the arrays are still allocated rather than null.
  EXPECT_NE(scene.volumevertices, nullptr);
  EXPECT_NE(scene.volumeindices, nullptr);
}

TEST_F(SceneLoad, NeighboursKeptForVersion12AndRebuiltForOlder) {
  std::vector<_VNT_VECTOR> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  std::vector<_VNT_FACE> f = {{0, 1, 2}, {2, 1, 3}};
  // Deliberately not what the search would give ({-1, 1, -1} and {0, -1, -1}), so the comparison
  // tells kept values from rebuilt ones.
  std::vector<_VNT_FACE> stored = {{1, 1, 1}, {0, 0, 0}};
  ReadAndPrepare(OneObjectFile(v, f, 2, &stored));
  EXPECT_EQ(0, std::memcmp(scene.objects[0].neighbours, stored.data(), 24));
  FreeScene(scene);

  // Version 1.1: recomputed from origfaces (numbered apart from faces), even
  // though chunk 86 is there.
  std::vector<_VNT_FACE> orig = {{10, 11, 12}, {12, 11, 13}};
  ReadAndPrepare(OneObjectFile(v, f, 1, &stored, &orig));
  const _VNT_FACE* n = scene.objects[0].neighbours;
  EXPECT_EQ(n[0].a, -1);
  EXPECT_EQ(n[0].b, 1);
  EXPECT_EQ(n[0].c, -1);
  EXPECT_EQ(n[1].a, 0);
  EXPECT_EQ(n[1].b, -1);
}

// ---- validation --------------------------------------------------------------

TEST_F(SceneLoad, ValidationNamesFileRecordAndProblem) {
  // spoil changes the sample before it is saved; patch changes the saved bytes, for counts that
  // must disagree with an array already written. Each case uses one and leaves the other null.
  struct Case {
    const char* what;
    std::function<void(SampleScene&)> spoil;
    std::function<void(std::vector<uint8_t>&)> patch;
    const char* record;
    const char* problem;
  };
  // Patches the int32 payload of chunk `id` of record `index` in a file.
  auto patch = [](std::vector<uint8_t>& f, uint8_t id, int32_t index, int32_t value) {
    // Walks the chunks by their 20-byte headers: id at byte 3, size at 8, packed size at 12, index
    // at 16. A non-zero packed size is the length of the stored payload. Such payloads are
    // skipped, not patched, and if nothing matches the file stays as it was.
    for (size_t p = 0; p + 20 <= f.size();) {
      int32_t size, packed, idx;
      std::memcpy(&size, &f[p + 8], 4);
      std::memcpy(&packed, &f[p + 12], 4);
      std::memcpy(&idx, &f[p + 16], 4);
      if (f[p + 3] == id && idx == index && packed == 0) std::memcpy(&f[p + 20], &value, 4);
      p += 20 + static_cast<size_t>(packed ? packed : size);
    }
  };
  // The limits follow from the sample: J_full has 12 vertices and 12 faces, B_plain has 4 vertices
  // and 2 faces, and there are 2 materials. So 12 is the first bad index for J_full, and -1 is bad
  // as a corner but valid as a neighbour.
  const std::vector<Case> cases = {
      {"face index beyond the vertices", [](SampleScene& s) { s.objects[0].faces[3].b = 12; }, nullptr,
       "object 0 \"J_full\"", "face 3 corner b is 12, vertexcount is 12"},
      {"negative face index", [](SampleScene& s) { s.objects[1].faces[0].c = -1; }, nullptr,
       "object 1 \"B_plain\"", "corner c is -1"},
      {"vertices absent", [](SampleScene& s) { s.objects[1].vertices = nullptr; }, nullptr, "object 1",
       "vertices missing (vertexcount is 4)"},
      {"faces shorter than facecount", nullptr, [=](std::vector<uint8_t>& f) { patch(f, 35, 0, 13); },
       "object 0", "faces has 12 entries, facecount is 13"},
      {"normals absent with hasnormals", [](SampleScene& s) { s.objects[1].hasnormals = 1; }, nullptr,
       "object 1", "normals missing (vertexcount is 4)"},
      {"uvs absent with hasuv", [](SampleScene& s) { s.objects[1].hasuv = 1; }, nullptr, "object 1",
       "uvs missing"},
      {"colors absent with hascolors", [](SampleScene& s) { s.objects[1].hascolors = 1; }, nullptr, "object 1",
       "colors missing"},
      {"position keys absent", [](SampleScene& s) { s.objects[0].poskeys = nullptr; }, nullptr, "object 0",
       "poskeys missing (poskeycount is 2)"},
      {"rotation keys short", nullptr, [=](std::vector<uint8_t>& f) { patch(f, 38, 0, 4); }, "object 0",
       "rotkeys has 3 entries, rotkeycount is 4"},
      {"camera keys absent", [](SampleScene& s) { s.scene.cameraposkeys = nullptr; }, nullptr, "scene \"full\"",
       "cameraposkeys missing"},
      {"light keys short", nullptr, [=](std::vector<uint8_t>& f) { patch(f, 73, 3, 5); },
       "light 3 \"light3\"", "poskeys has 2 entries, poskeycount is 5"},
      {"neighbour out of range", [](SampleScene& s) { s.objects[0].neighbours[2].c = 12; }, nullptr, "object 0",
       "neighbour 2 of face 2 is 12, facecount is 12"},
      {"neighbour below -1", [](SampleScene& s) { s.objects[0].neighbours[0].a = -2; }, nullptr, "object 0",
       "neighbour 0 of face 0 is -2"},
      {"neighbours absent", [](SampleScene& s) { s.objects[1].neighbours = nullptr; }, nullptr, "object 1",
       "neighbours missing"},
      {"material out of range", [](SampleScene& s) { s.objects[1].material = 2; }, nullptr, "object 1",
       "material 2 outside 0..1"},
      {"strip index beyond the vertices", [](SampleScene& s) { s.objects[0].strip[5] = 40; }, nullptr,
       "object 0", "strip index 5 is 40"},
      {"negative count", nullptr, [=](std::vector<uint8_t>& f) { patch(f, 39, 1, -3); }, "object 1",
       "scalekeycount is negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sample for each case, since spoil writes into the arrays the sample owns.
    SampleScene s;
    FillFullScene(s);
    if (c.spoil) c.spoil(s);
    std::vector<uint8_t> file = SaveSceneBytes(s.scene, true);
    if (c.patch) c.patch(file);
    std::string e = ReadError(file);
    EXPECT_NE(e.find("bad.vnt"), std::string::npos) << e;
    EXPECT_NE(e.find(c.record), std::string::npos) << e;
    EXPECT_NE(e.find(c.problem), std::string::npos) << e;
    // The next case reads into the same record, so a failed read must leave nothing behind.
    EXPECT_EQ(scene.objects, nullptr);  // released
  }
}

TEST_F(SceneLoad, ObjectsNeverDrawnMayNameAnyMaterial) {
  SampleScene s;
  FillFullScene(s);
  s.objects[1].material = 99;
  // With another distancemode, material 99 would be rejected, as the "material out of range" case
  // shows. Preparation runs here too and must cope with the number.
  s.objects[1].distancemode = 2;
  EXPECT_NO_THROW(ReadAndPrepare(SaveSceneBytes(s.scene, true)));
}

TEST_F(SceneLoad, OrigfacesNeededForOldVersionsAndCompleteWhenPresent) {
  std::vector<_VNT_VECTOR> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Built by hand because OneObjectFile always writes the origfaces chunk.
  ChunkBuilder b;
  b.Header(1, 1);
  b.Int(5, 1);
  b.Int(6, 1);
  b.Int(34, 3);
  b.Int(35, 1);
  b.Plain(6, 51, 3, 0, v.data());
  _VNT_FACE f{0, 1, 2};
  b.Plain(9, 52, 1, 0, &f);
  std::string e = ReadError(b.bytes);
  EXPECT_NE(e.find("origfaces missing"), std::string::npos) << e;

  // Optional in version 1.2, but when present they cover every face.
  std::vector<_VNT_FACE> one = {{0, 1, 2}};
  e = ReadError(OneObjectFile(v, {{0, 1, 2}, {0, 2, 1}}, 2, nullptr, &one));
  EXPECT_NE(e.find("origfaces has 1 entries, facecount is 2"), std::string::npos) << e;
}

TEST_F(SceneLoad, MissingFileIsLoggedAndAnInputError) {
  // Must exist before the load, so that it receives the message logged on the way to the
  // exception.
  LogCapture log;
  std::string path = ::testing::TempDir() + "no_such_scene.vnt";
  try {
    LoadSceneData(scene, path);
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file, path);
  }
  EXPECT_NE(log.text().find("File (" + path + ") not found."), std::string::npos) << log.text();
}

TEST_F(SceneLoad, FreeSceneReleasesEverything) {
  SampleScene s;
  FillFullScene(s);
  s.scene.versionminor = 1;  // the writer stores 1.2 anyway
  // Taken after the sample is built, so only memory from loading can make a difference.
  const int64_t before = SYS_MemLiveBytes(nullptr);
  ReadAndPrepare(SaveSceneBytes(s.scene, false));
  // Shows that the counter does see the scene's memory; otherwise the equality after FreeScene
  // would prove nothing.
  EXPECT_GT(SYS_MemLiveBytes(nullptr), before);
  FreeScene(scene);
  EXPECT_EQ(SYS_MemLiveBytes(nullptr), before);
  _VNT_SCENE zero{};
  EXPECT_EQ(0, std::memcmp(&scene, &zero, sizeof scene));

  // An old file whose neighbours are rebuilt, too.
  ChunkBuilder b;
  std::vector<_VNT_VECTOR> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // Version 1.0 takes the rebuild path, so working memory of the neighbour search is included in
  // the balance.
  ReadAndPrepare(OneObjectFile(v, {{0, 1, 2}, {2, 1, 3}}, 0));
  FreeScene(scene);
  EXPECT_EQ(SYS_MemLiveBytes(nullptr), before);
}

// ---- GL upload ---------------------------------------------------------------

GLint BufferSize(GLenum target, int32_t name) {
  GLBINDBUFFERARB(target, static_cast<GLuint>(name));
  // A failed query leaves the variable untouched, and -1 matches none of the expected sizes. The
  // buffer stays bound on return.
  GLint size = -1;
  GLGETBUFFERPARAMETERIVARB(target, GL_BUFFER_SIZE_ARB, &size);
  return size;
}

TEST_F(SceneLoad, UploadFillsFourBuffersPerObject) {
  TestGLContext();
  SampleScene s;
  FillFullScene(s);
  s.materials[0].textured = 0;  // object 1 (material 0) has no uvs anyway
  s.objects[0].material = 0;    // object 0: hasuv, but an untextured material
  std::string path = ::testing::TempDir() + "scene_load_upload.vnt";
  SaveScene(s.scene, path, true);
  LoadScene(scene, path);
  std::remove(path.c_str());
  const _VNT_OBJECT& o = scene.objects[0];
  EXPECT_NE(o.vertexbuffer, 0);
  EXPECT_NE(o.indexbuffer, o.vertexbuffer);
  // Three 4-byte floats per vertex; the index buffer likewise holds three 4-byte indices per face.
  EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER_ARB, o.vertexbuffer), 12 * o.vertexcount);
  EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER_ARB, o.indexbuffer), 12 * o.facecount);
  EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER_ARB, o.normalbuffer), 12 * o.vertexcount);
  // Size 0 still means that a buffer object exists: with name 0 bound the query fails and gives
  // -1. The uvs are left out because the material is untextured, although hasuv is set.
  EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER_ARB, o.uvbuffer), 0);
  const _VNT_OBJECT& p = scene.objects[1];
  EXPECT_NE(p.normalbuffer, 0);
  // B_plain has no normals, so its buffer is created but empty.
  EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER_ARB, p.normalbuffer), 0);
  GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, 0);
  GLBINDBUFFERARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  // Copied first, because FreeScene clears the record that holds the name.
  const auto vb = static_cast<GLuint>(o.vertexbuffer);
  FreeScene(scene);
  EXPECT_FALSE(GLISBUFFERARB(vb));
}

}  // namespace
