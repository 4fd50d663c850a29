// The scene file chunk reader and writer: round trips, the writer's order and
// tally, where each chunk id lands, the scan loop's handling of odd bytes, and
// chunks the reader must refuse to store.
#include "Base.h"
#include "InputError.h"
#include "scene.h"
#include "scene_file.h"
#include "scene_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Read() is for tests of whole files, which must pass the validation. Scan() is for single chunks
// that would not make a complete scene. Both fill the same scene, so a test that reads several
// inputs frees it between them.
class SceneFile : public ::testing::Test {
 protected:
  void SetUp() override { TestLoadBase(); }
  // This also runs after tests that have already freed the scene themselves, so FreeScene has to
  // accept a scene that was released before.
  void TearDown() override { FreeScene(scene); }

  // Reads `bytes` into `scene` (validated, not prepared).
  void Read(const std::vector<uint8_t>& bytes, const char* name = "mem.vnt") {
    // The name given here is the one that errors and log lines mention, which is how the tests can
    // look for "mem.vnt" or "bad.vnt" in them.
    SceneMemoryInput in(bytes, name);
    ReadScene(scene, in);
  }
  // Scans without validation, to look at single chunks.
  void Scan(const std::vector<uint8_t>& bytes) {
    SceneMemoryInput in(bytes, "mem.vnt");
    ScanScene(scene, in, arrays);
  }
  // The placeholder returned for a successful read contains none of the expected fragments, so a
  // missing error fails the caller's search and is shown in its message. Exceptions other than
  // InputError pass through and fail the test.
  std::string ReadError(const std::vector<uint8_t>& bytes) {
    try {
      Read(bytes, "bad.vnt");
    } catch (const InputError& e) {
      return e.what();
    }
    return "(no error)";
  }

  _VNT_SCENE scene{};
  // Scan() passes this along to record the arrays it stores. EveryIdStoresIntoItsField asks it how
  // large an array became, since the scene itself has no size for an array whose count chunk was
  // not given.
  SceneArrays arrays;
};

// The decoded form of a 20-byte chunk header: two signature bytes, then type and id as one byte
// each, then four 32-bit integers. In packed, 0 means that the payload is stored plain; otherwise
// it is the number of payload bytes in the file.
struct ChunkHead {
  uint8_t type, id;
  int32_t count, size, packed, index;
};

// Walks a well-formed file chunk by chunk.
std::vector<ChunkHead> Chunks(const std::vector<uint8_t>& f) {
  std::vector<ChunkHead> out;
  // The condition guarantees a complete header before it is decoded. The payload length is taken
  // on trust, so this helper suits just the files that the writer has produced.
  for (size_t p = 0; p + 20 <= f.size();) {
    ChunkHead h{f[p + 2], f[p + 3], 0, 0, 0, 0};
    // Payloads have arbitrary lengths, so a header can start at an odd address. Copying the
    // integers avoids unaligned reads.
    std::memcpy(&h.count, &f[p + 4], 4);
    std::memcpy(&h.size, &f[p + 8], 4);
    std::memcpy(&h.packed, &f[p + 12], 4);
    std::memcpy(&h.index, &f[p + 16], 4);
    // If a chunk's length were wrong, the walk would land inside a payload or past a header, and
    // the signature check would fail here.
    EXPECT_EQ(f[p], 'Q');
    EXPECT_EQ(f[p + 1], '7');
    out.push_back(h);
    // The step uses the stored length, not the unpacked one. For a plain version chunk that is 20
    // + 1 = 21 bytes.
    p += 20 + static_cast<size_t>(h.packed ? h.packed : h.size);
  }
  return out;
}

// A null pointer or a count of zero gives an empty vector, so two absent arrays compare equal and
// an absent one differs from a filled one. The elements are compared as raw bytes, which tells
// apart even floats that would be equal, such as 0 and -0.
template <typename T>
std::vector<uint8_t> Bytes(const T* p, int32_t n) {
  if (!p || n <= 0) return {};
  auto* b = reinterpret_cast<const uint8_t*>(p);
  return {b, b + sizeof(T) * static_cast<size_t>(n)};
}

// The record with its pointers and the fields no chunk carries cleared, for a
// byte comparison.
_VNT_OBJECT Comparable(_VNT_OBJECT o) {
  // Whatever is not cleared below takes part in the byte comparison. A field added to the record
  // is therefore checked without further work, but one that the file does not carry has to be
  // cleared here.
  _VNT_OBJECT c = o;
  c.strip = nullptr;
  // Pointers differ between two scenes even when their contents agree. ExpectSameScene compares
  // the contents of most of these arrays separately.
  c.faces = c.origfaces = c.neighbours = nullptr;
  c.vertices = c.normals = c.facenormals = c.facecenters = nullptr;
  c.bounds = nullptr;
  c.colors = nullptr;
  c.uvs = nullptr;
  c.poskeys = c.scalekeys = nullptr;
  c.rotkeys = nullptr;
  c.planes = nullptr;
  c.lightvisible = c.contour = nullptr;
  c.indexbuffer = c.vertexbuffer = c.normalbuffer = c.uvbuffer = 0;
  c.flarecolor = {};
  c.rotation = {};
  // The reader accepts chunks 80 and 81 for these two flags, but the writer leaves them out, so
  // their values do not survive a round trip.
  c.wireframe = c.spareflag = 0;
  c.particle.particletex = 0;
  return c;
}

// The version numbers and the chunk count are not compared here, because they describe the file
// and not the scene. Tests that care about them check them on their own.
void ExpectSameScene(const _VNT_SCENE& a, const _VNT_SCENE& b) {
  EXPECT_EQ(0, std::memcmp(&a.name, &b.name, sizeof a.name));  // all 256 bytes
  EXPECT_EQ(a.sceneinfo, b.sceneinfo);
  EXPECT_EQ(a.materialcount, b.materialcount);
  EXPECT_EQ(a.objectcount, b.objectcount);
  EXPECT_EQ(a.camerafov, b.camerafov);
  EXPECT_EQ(a.cameranear, b.cameranear);
  EXPECT_EQ(a.camerafar, b.camerafar);
  EXPECT_EQ(a.cameraposcount, b.cameraposcount);
  EXPECT_EQ(a.cameratargetcount, b.cameratargetcount);
  EXPECT_EQ(a.drawdistance, b.drawdistance);
  EXPECT_EQ(a.lightscale, b.lightscale);
  EXPECT_EQ(Bytes(a.cameraposkeys, a.cameraposcount), Bytes(b.cameraposkeys, b.cameraposcount));
  EXPECT_EQ(Bytes(a.cameratargetkeys, a.cameratargetcount), Bytes(b.cameratargetkeys, b.cameratargetcount));
  // Stopping at the smaller count keeps the loop inside both tables when the counts differ; the
  // difference itself was reported above.
  for (int32_t i = 0; i < a.materialcount && i < b.materialcount; ++i) {
    _VNT_MATERIAL x = a.materials[i], y = b.materials[i];
    // The texture numbers are not stored in the file, so they are cleared in the copies before the
    // bytes are compared.
    x.texture = y.texture = x.envtexture = y.envtexture = 0;
    x.spareflag = y.spareflag = 0;
    EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << "material " << i;
  }
  for (int32_t i = 0; i < a.objectcount && i < b.objectcount; ++i) {
    const _VNT_OBJECT &x = a.objects[i], &y = b.objects[i];
    _VNT_OBJECT cx = Comparable(x), cy = Comparable(y);
    EXPECT_EQ(0, std::memcmp(&cx, &cy, sizeof cx)) << "object " << i;
    EXPECT_EQ(Bytes(x.strip, x.stripcount), Bytes(y.strip, y.stripcount));
    EXPECT_EQ(Bytes(x.vertices, x.vertexcount), Bytes(y.vertices, y.vertexcount));
    EXPECT_EQ(Bytes(x.faces, x.facecount), Bytes(y.faces, y.facecount));
    // The original faces and the neighbours have no count of their own; both run parallel to the
    // faces and use facecount.
    EXPECT_EQ(Bytes(x.origfaces, x.facecount), Bytes(y.origfaces, y.facecount));
    EXPECT_EQ(Bytes(x.neighbours, x.facecount), Bytes(y.neighbours, y.facecount));
    // The colour list has one entry per vertex but exists just when its flag is set. With the flag
    // clear the length becomes 0, so the pointer is not followed. The texture coordinates and
    // normals below work the same way.
    EXPECT_EQ(Bytes(x.colors, x.hascolors ? x.vertexcount : 0), Bytes(y.colors, y.hascolors ? y.vertexcount : 0));
    EXPECT_EQ(Bytes(x.uvs, x.hasuv ? x.vertexcount : 0), Bytes(y.uvs, y.hasuv ? y.vertexcount : 0));
    EXPECT_EQ(Bytes(x.normals, x.hasnormals ? x.vertexcount : 0),
              Bytes(y.normals, y.hasnormals ? y.vertexcount : 0));
    EXPECT_EQ(Bytes(x.poskeys, x.poskeycount), Bytes(y.poskeys, y.poskeycount));
    EXPECT_EQ(Bytes(x.rotkeys, x.rotkeycount), Bytes(y.rotkeys, y.rotkeycount));
    EXPECT_EQ(Bytes(x.scalekeys, x.scalekeycount), Bytes(y.scalekeys, y.scalekeycount));
  }
  for (int l = 0; l < VNT_LIGHTS; ++l) {
    // The lights are copied so that their key pointers can be cleared for the byte comparison
    // after the keys have been compared.
    _VNT_LIGHT x = a.lights[l], y = b.lights[l];
    EXPECT_EQ(Bytes(x.poskeys, x.poskeycount), Bytes(y.poskeys, y.poskeycount)) << "light " << l;
    x.poskeys = y.poskeys = nullptr;
    EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << "light " << l;
  }
}

// ---- round trip --------------------------------------------------------------

TEST_F(SceneFile, RoundTripKeepsEveryFieldPlainAndPacked) {
  SampleScene s;
  FillFullScene(s);
  // Both forms have to give back the same scene, because packing is a matter of the file and not
  // of the data.
  for (bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "packed");
    std::vector<uint8_t> file = SaveSceneBytes(s.scene, plain);
    Read(file);
    EXPECT_EQ(scene.versionmajor, 1);
    EXPECT_EQ(scene.versionminor, 2);
    ExpectSameScene(s.scene, scene);

    // Chunk 87 is the exact tally, and only the marked chunks are packed.
    std::vector<ChunkHead> heads = Chunks(file);
    ASSERT_FALSE(heads.empty());
    // The tally has to come first, and it counts itself: the value equals the number of all
    // headers in the file.
    EXPECT_EQ(heads[0].id, 87);
    EXPECT_EQ(scene.chunkcount, static_cast<int32_t>(heads.size()));
    for (const ChunkHead& h : heads) {
      const SceneChunkDef* d = SceneChunkFind(h.id);
      ASSERT_NE(d, nullptr);
      // The size field holds the unpacked length, in a packed file too. For a list of two vectors
      // of three floats it would be 2 * 12 = 24.
      EXPECT_EQ(h.size, SceneElementSize(h.type) * h.count);
      // An empty payload stays plain even for a chunk marked for packing, since a packed length of
      // 0 already means "not packed".
      EXPECT_EQ(h.packed != 0, !plain && d->packed && h.size > 0) << "chunk " << int(h.id);
    }
    FreeScene(scene);
  }
}

TEST_F(SceneFile, SavedFileReadsBackFromDisk) {
  SampleScene s;
  FillFullScene(s);
  // The materials are compared byte for byte, texture bits included, so the source has to hold the
  // value that loading leaves behind.
  for (_VNT_MATERIAL& m : s.materials) m.texturebits = 24;  // what the preparation sets
  std::string path = ::testing::TempDir() + "scene_file_roundtrip.vnt";
  SaveScene(s.scene, path, false);
  LoadSceneData(scene, path);
  ExpectSameScene(s.scene, scene);
  std::remove(path.c_str());
}

TEST_F(SceneFile, WriterOrderAndCounts) {
  SampleScene s;
  FillFullScene(s);
  s.materials.resize(1);
  s.objects.resize(1);
  // The vectors have just been cut to one record each, so the scene's tables have to be set up
  // from them again before saving.
  s.Link();
  std::vector<int> ids, index;
  for (const ChunkHead& h : Chunks(SaveSceneBytes(s.scene, true))) {
    ids.push_back(h.id);
    index.push_back(h.index);
    const SceneChunkDef* d = SceneChunkFind(h.id);
    // Plain fields are written with a count of 1. Array chunks carry their number of elements and
    // are left out of this check.
    if (d->kind != ChunkKind::Array) {
      EXPECT_EQ(h.count, 1) << "chunk " << int(h.id);
    }
  }
  // The writer's order, written out apart from the field descriptions on purpose.
  std::vector<int> expect = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90};
  std::vector<int> mat = {12, 13, 14, 15, 16, 17, 18, 19, 20, 92, 93, 94, 21,
                          22, 23, 24, 25, 26, 82, 27, 28, 29, 30, 31, 32};
  std::vector<int> obj = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 88, 89, 83, 47, 48, 49, 91,
                          95, 96, 97, 98, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 50, 51, 52, 99, 86, 53,
                          54, 55, 56, 57, 58};
  std::vector<int> light = {72, 73, 74, 75, 76, 77, 78};
  expect.insert(expect.end(), mat.begin(), mat.end());
  expect.insert(expect.end(), obj.begin(), obj.end());
  // The two camera key lists belong to the scene but follow the objects, between them and the
  // lights.
  expect.push_back(70);
  expect.push_back(71);
  // Every light is written, used or not, so there are always eight blocks, and light 3 alone has
  // the extra chunk 79 after its fields.
  for (int l = 0; l < VNT_LIGHTS; ++l) {
    expect.insert(expect.end(), light.begin(), light.end());
    if (l == 3) expect.push_back(79);  // the one light with keys
  }
  EXPECT_EQ(ids, expect);
  // The last chunk belongs to the last light, which shows that the index field holds the record's
  // number.
  EXPECT_EQ(index.back(), 7);
}

TEST_F(SceneFile, OptionalArraysFollowFlagsAndCounts) {
  SampleScene s;
  FillFullScene(s);
  s.objects.resize(1);
  _VNT_OBJECT& o = s.objects[0];
  // The arrays are still there, but a cleared flag or a count of zero has to keep them out of the
  // file: chunk 54 for the texture coordinates, 57 for the rotation keys, 71 for the camera
  // targets.
  o.hasuv = 0;
  o.rotkeycount = 0;
  s.scene.cameratargetcount = 0;
  s.Link();
  std::vector<int> ids;
  for (const ChunkHead& h : Chunks(SaveSceneBytes(s.scene, true))) ids.push_back(h.id);
  auto has = [&](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  EXPECT_FALSE(has(54));
  EXPECT_FALSE(has(57));
  EXPECT_FALSE(has(71));
  // Chunks 80 and 81 are known to the reader, yet the writer does not produce them for any object.
  EXPECT_FALSE(has(80));
  EXPECT_FALSE(has(81));
  // The neighbours of the removed chunks are still written, so one missing array does not take
  // others with it.
  EXPECT_TRUE(has(53));
  EXPECT_TRUE(has(58));
  EXPECT_TRUE(has(70));
}

TEST_F(SceneFile, ParticleFilterIsWrittenOnlyWhenSet) {
  SampleScene s;
  FillFullScene(s);
  s.Link();
  // The scene is saved again on each call, so the count reflects changes made to the objects in
  // between.
  auto count_100 = [&] {
    int n = 0;
    for (const ChunkHead& h : Chunks(SaveSceneBytes(s.scene, true))) n += h.id == 100;
    return n;
  };
  EXPECT_EQ(count_100(), 0);  // files keeping the default stay as they were
  s.objects[1].particle.particlefilter = PARTICLE_FILTER_LINEAR;
  EXPECT_EQ(count_100(), 1);
  Read(SaveSceneBytes(s.scene, false));
  EXPECT_EQ(scene.objects[1].particle.particlefilter, PARTICLE_FILTER_LINEAR);
  // Object 0 has no chunk 100 in the file, so its value shows what the reader assumes when the
  // chunk is absent.
  EXPECT_EQ(scene.objects[0].particle.particlefilter, PARTICLE_FILTER_MIPMAPPED);
}

TEST_F(SceneFile, VersionChunkIsTwentyOneBytes) {
  SceneOutput out;
  uint8_t one = 1;
  // The third argument, true, stores the payload plain. The bytes below are the signature "Q7",
  // type 1, id 1, then count 1, size 1, packed 0 and index 0 as little-endian integers, and last
  // the one payload byte.
  WriteChunk(out, 1, 1, true, 1, 0, &one);
  std::vector<uint8_t> expect = {0x51, 0x37, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(out.bytes, expect);
}

// ---- where each id lands -----------------------------------------------------

struct IdCase {
  // The type is the number in the chunk header that sets the element size, while the id alone
  // selects the field.
  uint8_t id, type;
  int record;  // 0 scene, 1 material 1, 2 object 1, 3 light 5
  // A function and not an address, because tables and arrays are allocated during the scan and
  // have no address when the case list is built.
  std::function<const void*(const _VNT_SCENE&)> field;  // for arrays: the array
  bool array;
};

// Every id with its type and field, written out apart from the field
// descriptions on purpose: the test checks them.
TEST_F(SceneFile, EveryIdStoresIntoItsField) {
  using S = const _VNT_SCENE&;
  // Record 1 and light 5 are looked at instead of record 0, so a reader that ignored the index
  // would store into the wrong place and fail.
  auto M = [](S s) -> const _VNT_MATERIAL& { return s.materials[1]; };
  auto O = [](S s) -> const _VNT_OBJECT& { return s.objects[1]; };
  auto L = [](S s) -> const _VNT_LIGHT& { return s.lights[5]; };
  const std::vector<IdCase> cases = {
      {87, 3, 0, [](S s) { return &s.chunkcount; }, false},
      {1, 1, 0, [](S s) { return &s.versionmajor; }, false},
      {2, 1, 0, [](S s) { return &s.versionminor; }, false},
      {3, 8, 0, [](S s) { return &s.name; }, false},
      {4, 3, 0, [](S s) { return &s.sceneinfo; }, false},
      {7, 4, 0, [](S s) { return &s.camerafov; }, false},
      {8, 4, 0, [](S s) { return &s.cameranear; }, false},
      {9, 4, 0, [](S s) { return &s.camerafar; }, false},
      {10, 3, 0, [](S s) { return &s.cameraposcount; }, false},
      {11, 3, 0, [](S s) { return &s.cameratargetcount; }, false},
      {84, 4, 0, [](S s) { return &s.drawdistance; }, false},
      {90, 4, 0, [](S s) { return &s.lightscale; }, false},
      {70, 10, 0, [](S s) { return s.cameraposkeys; }, true},
      {71, 10, 0, [](S s) { return s.cameratargetkeys; }, true},
      {12, 8, 1, [=](S s) { return &M(s).name; }, false},
      {13, 8, 1, [=](S s) { return &M(s).texturename; }, false},
      {14, 8, 1, [=](S s) { return &M(s).envmaptexture; }, false},
      {15, 4, 1, [=](S s) { return &M(s).transparency; }, false},
      {16, 4, 1, [=](S s) { return &M(s).utile; }, false},
      {17, 4, 1, [=](S s) { return &M(s).vtile; }, false},
      {18, 4, 1, [=](S s) { return &M(s).alphatest; }, false},
      {19, 4, 1, [=](S s) { return &M(s).constantalpha; }, false},
      {20, 4, 1, [=](S s) { return &M(s).flaresize; }, false},
      {92, 4, 1, [=](S s) { return &M(s).envalpha; }, false},
      {93, 6, 1, [=](S s) { return &M(s).envcolor; }, false},
      {94, 13, 1, [=](S s) { return &M(s).envalphablend; }, false},
      {21, 3, 1, [=](S s) { return &M(s).magtype; }, false},
      {22, 3, 1, [=](S s) { return &M(s).shine; }, false},
      {23, 13, 1, [=](S s) { return &M(s).envmap; }, false},
      {24, 13, 1, [=](S s) { return &M(s).receivelight; }, false},
      {25, 13, 1, [=](S s) { return &M(s).textured; }, false},
      {26, 1, 1, [=](S s) { return &M(s).depthtest; }, false},
      {82, 1, 1, [=](S s) { return &M(s).depthfunc; }, false},
      {27, 1, 1, [=](S s) { return &M(s).blend; }, false},
      {28, 1, 1, [=](S s) { return &M(s).texturewrap; }, false},
      {29, 1, 1, [=](S s) { return &M(s).texturebits; }, false},
      {30, 6, 1, [=](S s) { return &M(s).ambient; }, false},
      {31, 6, 1, [=](S s) { return &M(s).diffuse; }, false},
      {32, 6, 1, [=](S s) { return &M(s).specular; }, false},
      {33, 8, 2, [=](S s) { return &O(s).name; }, false},
      {34, 3, 2, [=](S s) { return &O(s).vertexcount; }, false},
      {35, 3, 2, [=](S s) { return &O(s).facecount; }, false},
      {36, 3, 2, [=](S s) { return &O(s).material; }, false},
      {37, 3, 2, [=](S s) { return &O(s).poskeycount; }, false},
      {38, 3, 2, [=](S s) { return &O(s).rotkeycount; }, false},
      {39, 3, 2, [=](S s) { return &O(s).scalekeycount; }, false},
      {40, 3, 2, [=](S s) { return &O(s).stripcount; }, false},
      {41, 3, 2, [=](S s) { return &O(s).passno; }, false},
      {42, 13, 2, [=](S s) { return &O(s).hasuv; }, false},
      {43, 13, 2, [=](S s) { return &O(s).hascolors; }, false},
      {44, 13, 2, [=](S s) { return &O(s).hasnormals; }, false},
      {45, 13, 2, [=](S s) { return &O(s).visible; }, false},
      {46, 13, 2, [=](S s) { return &O(s).backfacecull; }, false},
      {88, 13, 2, [=](S s) { return &O(s).castshadow; }, false},
      {89, 13, 2, [=](S s) { return &O(s).scaledlight; }, false},
      {83, 1, 2, [=](S s) { return &O(s).distancemode; }, false},
      {47, 1, 2, [=](S s) { return &O(s).rendermode; }, false},
      {48, 12, 2, [=](S s) { return &O(s).matrix; }, false},
      {49, 6, 2, [=](S s) { return &O(s).pivot; }, false},
      {91, 6, 2, [=](S s) { return &O(s).texturescroll; }, false},
      {95, 13, 2, [=](S s) { return &O(s).fog; }, false},
      {96, 1, 2, [=](S s) { return &O(s).fogmode; }, false},
      {97, 6, 2, [=](S s) { return &O(s).fogparam; }, false},
      {98, 7, 2, [=](S s) { return &O(s).fogcolor; }, false},
      {59, 8, 2, [=](S s) { return &O(s).particle.particletexture; }, false},
      {60, 3, 2, [=](S s) { return &O(s).particle.newparticle; }, false},
      {61, 4, 2, [=](S s) { return &O(s).particle.power; }, false},
      {62, 4, 2, [=](S s) { return &O(s).particle.deltapower; }, false},
      {63, 4, 2, [=](S s) { return &O(s).particle.size; }, false},
      {64, 13, 2, [=](S s) { return &O(s).particle.particleenabled; }, false},
      {65, 1, 2, [=](S s) { return &O(s).particle.colorattrib; }, false},
      {66, 6, 2, [=](S s) { return &O(s).particle.deltavector; }, false},
      {67, 6, 2, [=](S s) { return &O(s).particle.deltavectorspread; }, false},
      {68, 6, 2, [=](S s) { return &O(s).particle.color; }, false},
      {69, 6, 2, [=](S s) { return &O(s).particle.colorspread; }, false},
      {100, 1, 2, [=](S s) { return &O(s).particle.particlefilter; }, false},
      {80, 13, 2, [=](S s) { return &O(s).wireframe; }, false},
      {81, 13, 2, [=](S s) { return &O(s).spareflag; }, false},
      {50, 2, 2, [=](S s) { return O(s).strip; }, true},
      {51, 6, 2, [=](S s) { return O(s).vertices; }, true},
      {52, 9, 2, [=](S s) { return O(s).faces; }, true},
      {99, 9, 2, [=](S s) { return O(s).origfaces; }, true},
      {86, 9, 2, [=](S s) { return O(s).neighbours; }, true},
      {53, 6, 2, [=](S s) { return O(s).colors; }, true},
      {54, 5, 2, [=](S s) { return O(s).uvs; }, true},
      {55, 6, 2, [=](S s) { return O(s).normals; }, true},
      {56, 10, 2, [=](S s) { return O(s).poskeys; }, true},
      {57, 11, 2, [=](S s) { return O(s).rotkeys; }, true},
      {58, 10, 2, [=](S s) { return O(s).scalekeys; }, true},
      {72, 8, 3, [=](S s) { return &L(s).name; }, false},
      {73, 3, 3, [=](S s) { return &L(s).poskeycount; }, false},
      {74, 13, 3, [=](S s) { return &L(s).enabled; }, false},
      {75, 6, 3, [=](S s) { return &L(s).pos; }, false},
      {76, 6, 3, [=](S s) { return &L(s).ambient; }, false},
      {77, 6, 3, [=](S s) { return &L(s).diffuse; }, false},
      {78, 6, 3, [=](S s) { return &L(s).specular; }, false},
      {79, 10, 3, [=](S s) { return L(s).poskeys; }, true},
  };
  // A chunk added to the table without a case here breaks this equation. Chunks 5 and 6 have no
  // case because they create the tables; the loop below uses them to prepare each scan.
  EXPECT_EQ(cases.size() + 2, SceneChunkTable().size());  // + the two table chunks 5 and 6
  for (const IdCase& c : cases) {
    SCOPED_TRACE("chunk " + std::to_string(c.id));
    // Arrays get three elements and single fields one, since a payload larger than its field would
    // be skipped.
    const int32_t count = c.array ? 3 : 1;
    const int32_t size = SceneElementSize(c.type) * count;
    std::vector<uint8_t> payload(static_cast<size_t>(size));
    // Neighbouring bytes differ by 7 and the start depends on the id, so shifted or swapped data
    // is noticed. For chunk 7 the payload starts 0x47, 0x4e, 0x55.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x40 + i * 7 + c.id);
    ChunkBuilder b;
    // The tables have to exist before the chunk under test, or the reader would log it and pass
    // over it.
    b.Int(5, 2);
    b.Int(6, 2);
    const int32_t index = c.record == 0 ? 0 : c.record == 3 ? 5 : 1;
    b.Plain(c.type, c.id, count, index, payload.data());
    // The pattern puts large numbers into count fields with no arrays to match. That is acceptable
    // because Scan() does not validate the scene.
    Scan(b.bytes);
    const void* field = c.field(scene);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(0, std::memcmp(field, payload.data(), payload.size()));
    if (c.array) {
      // Asked with an element size of 1, the bookkeeping returns the number of bytes stored, which
      // has to equal the payload's size.
      EXPECT_EQ(arrays.Elements(field, 1), size);
    }
    FreeScene(scene);
    // The recorded arrays have just been freed with the scene, so the record is cleared with them
    // before the next case.
    arrays = {};
  }
}

TEST_F(SceneFile, ArraysAndTablesCarryTheirLabels) {
  SampleScene s;
  FillFullScene(s);
  Read(SaveSceneBytes(s.scene, false));
  // Each allocation is labelled with the scene's name, then the object or light it belongs to,
  // then its purpose. A live size above zero under each label proves that the array was allocated
  // under exactly that text.
  const char* labels[] = {"full materials",
                          "full objects",
                          "full camera positions",
                          "full camera target positions",
                          "full light3 light positions",
                          "full J_full triangle strip",
                          "full J_full vertex vectors",
                          "full J_full face list",
                          "full J_full orignal face list",
                          "full J_full connectivity list",
                          "full J_full vertex color list",
                          "full J_full UV coordinates",
                          "full J_full vertex normals",
                          "full J_full position vectors",
                          "full J_full rotation quats",
                          "full J_full scale vectors"};
  for (const char* l : labels) EXPECT_GT(SYS_MemLiveBytes(l), 0) << l;
}

// ---- scan oddities -----------------------------------------------------------

TEST_F(SceneFile, EmptySceneHasEightZeroLights) {
  ChunkBuilder b;
  b.Header();
  // Every chunk is written as a four-byte integer, including the name and the float fields. The id
  // selects the field, and zero bytes mean 0 for a number and an empty string for the name.
  for (uint8_t id : {3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90}) b.Int(id, 0);
  Read(b.bytes);
  EXPECT_EQ(scene.materialcount, 0);
  EXPECT_EQ(scene.objectcount, 0);
  EXPECT_EQ(scene.cameraposkeys, nullptr);
  _VNT_LIGHT zero{};
  // The lights are part of the scene itself and not a table, so all eight exist, zeroed, even when
  // the file has no light chunk.
  for (const _VNT_LIGHT& l : scene.lights) EXPECT_EQ(0, std::memcmp(&l, &zero, sizeof l));
}

// Between chunks the scan advances in groups of four bytes until it meets the signature. Groups
// count from the end of the last chunk and not from the start of the file, which the seven-byte
// payloads here make sure of.
TEST_F(SceneFile, ScanSkipsUndefinedIdsAndZeroGroupsAndTrailingGroups) {
  LogCapture log;
  ChunkBuilder b;
  b.Header();
  uint8_t junk[7] = {1, 2, 3, 4, 5, 6, 7};
  b.Chunk(1, 85, 7, 7, 0, 0, junk, 7);       // undefined id: consumed
  b.Chunk(1, 200, 7, 7, 0, 0, junk, 7);      // undefined id
  b.Raw({0, 0, 0, 0});                        // a skippable group
  b.Int(4, 4242);
  b.Raw({'x', 'y', 'z', 'w', 0, 0, 0, 0});    // trailing groups without the signature
  Read(b.bytes);
  EXPECT_EQ(scene.sceneinfo, 4242);
  // The two undefined chunks have matching counts and sizes, 7 bytes of type 1, so skipping them
  // must not cause a size warning.
  EXPECT_EQ(log.text().find("Chunk size corruption"), std::string::npos);
}

TEST_F(SceneFile, ThreeStrayBytesLoseTheChunkBoundary) {
  ChunkBuilder b;
  b.Header();
  // Three bytes shift everything after them. The signature of the next chunk then straddles two
  // groups of four and is not seen. The 3 + 24 = 27 bytes make six groups with three bytes left
  // over, and the reading ends in an error.
  b.Raw({0, 0, 0});
  b.Int(4, 4242);
  std::string e = ReadError(b.bytes);
  EXPECT_NE(e.find("bad.vnt"), std::string::npos) << e;
  // The failed reading must not leave half a scene behind, so the caller finds the field at zero.
  EXPECT_EQ(scene.sceneinfo, 0);  // released on failure
}

TEST_F(SceneFile, TruncatedAndEmptyInputsAreInputErrors) {
  ChunkBuilder good;
  good.Header();
  good.Int(4, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* expect;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "empty"});
  {
    auto v = good.bytes;
    // One byte of the last four-byte payload is missing, while its header is complete.
    v.pop_back();
    cases.push_back({"payload cut", v, "past the end"});
  }
  {
    auto v = good.bytes;
    // The last chunk takes 20 + 4 = 24 bytes. Cutting ten leaves 14, so the header itself is
    // incomplete.
    v.resize(v.size() - 10);
    cases.push_back({"header cut", v, "past the end"});
  }
  {
    auto v = good.bytes;
    // Two bytes are less than a group of four, so they can be neither skipped nor read as a
    // header.
    v.push_back(0);
    v.push_back(0);
    cases.push_back({"two trailing bytes", v, "after the last chunk"});
  }
  {
    ChunkBuilder b;
    b.Chunk(3, 4, 1, -4, 0, 0, nullptr, 0);
    cases.push_back({"negative size", b.bytes, "negative"});
  }
  {
    ChunkBuilder b;
    b.Chunk(3, 4, 1, 4, -1, 0, nullptr, 0);
    cases.push_back({"negative packed size", b.bytes, "negative"});
  }
  {
    ChunkBuilder b;
    // The file holds nothing but this one chunk, so a million materials cannot follow. The reader
    // has to refuse the count itself, naming it in the message.
    b.Int(5, 1000000);
    cases.push_back({"material count beyond the file", b.bytes, "materialcount 1000000"});
  }
  {
    ChunkBuilder b;
    b.Int(6, -1);
    cases.push_back({"negative object count", b.bytes, "objectcount -1"});
  }
  for (const Case& c : cases) {
    std::string e = ReadError(c.bytes);
    // Each message has to name both the file and the cause, so that a user can tell which of many
    // files is damaged and how.
    EXPECT_NE(e.find("bad.vnt"), std::string::npos) << c.what << ": " << e;
    EXPECT_NE(e.find(c.expect), std::string::npos) << c.what << ": " << e;
  }
}

// Files of 4 GB and more that are mostly a hole (`truncate -s 4G`): the
// reader comes to the same verdict as for the bytes written out, and reads
// little more than the chunks.
TEST_F(SceneFile, HugeSparseFilesAreJudgedWithoutReadingTheirHoles) {
  // Four gibibytes are 2^32 bytes, one more than the largest offset that fits into 32 bits.
  // Positions and sizes therefore have to be kept in 64 bits for these cases to pass.
  constexpr uint64_t kHole = uint64_t{4} << 30;
  ChunkBuilder head;
  head.Header();
  head.Int(4, 4242);
  uint8_t junk[7] = {1, 2, 3, 4, 5, 6, 7};
  head.Chunk(1, 85, 7, 7, 0, 0, junk, 7);  // the groups after it sit across the buffers
  ChunkBuilder tail;
  tail.Float(9, 77.0f);  // camerafar
  ChunkBuilder skipped;  // an undefined id whose payload is the hole
  // The header announces 2^30 bytes but none are added here; the hole behind it in the file
  // supplies them. The reader has to jump over this payload exactly to find the chunk after it.
  skipped.Chunk(1, 200, 1, 1 << 30, 0, 0, nullptr, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> start;
    uint64_t hole;           // zeros after `start`
    std::vector<uint8_t> end;  // written after the hole
    const char* expect;      // the error, or "" for a scene read
  };
  const Case cases[] = {
      {"whole groups of zeros", head.bytes, kHole, {}, ""},
      {"two bytes past the groups", head.bytes, kHole + 2, {}, "2 bytes after the last chunk (not a group of four)"},
      {"a chunk after the hole", head.bytes, kHole, tail.bytes, ""},
      {"a payload that is a hole", skipped.bytes, uint64_t{1} << 30, tail.bytes, ""},
  };
  const std::string path = ::testing::TempDir() + "scene_file_sparse.vnt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(c.start.data(), 1, c.start.size(), f);
      // Seeking beyond the end and then writing leaves a gap that reads as zeros and, where the
      // file system supports it, takes no space on disk.
      ASSERT_EQ(std::fseek(f, static_cast<long>(c.hole), SEEK_CUR), 0);
      if (!c.end.empty()) std::fwrite(c.end.data(), 1, c.end.size(), f);
      std::fclose(f);
      // A seek alone does not lengthen the file. Without a chunk after the hole, the size has to
      // be set explicitly.
      if (c.end.empty()) std::filesystem::resize_file(path, c.start.size() + c.hole);
    }
    const uint64_t before = TestBytesRead();
    std::string error;
    try {
      LoadSceneData(scene, path);
    } catch (const InputError& e) {
      error = e.what();
    }
    // Four mebibytes are about a thousandth of the 4 GiB hole, so a reader that went through all
    // the zeros would exceed the limit by far.
    EXPECT_LT(TestBytesRead() - before, uint64_t{4} << 20);
    if (*c.expect) {
      EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      // The length of the start tells the two kinds of case apart: head carries chunk 4 with 4242,
      // while the skipped payload case has no such chunk and leaves 0.
      EXPECT_EQ(scene.sceneinfo, c.start.size() == head.bytes.size() ? 4242 : 0);
      // The value 77 can just come from the chunk behind the hole, so it proves that the reader
      // arrived at the right position after the jump.
      EXPECT_EQ(scene.camerafar, c.end.empty() ? 0.0f : 77.0f);
    }
    FreeScene(scene);
    // The scene is set back completely, so a value left over from one case cannot satisfy the
    // next.
    scene = _VNT_SCENE{};
  }
  std::remove(path.c_str());
}

// A reading whose stop flag is set ends with "reading stopped" at the next
// buffer, whatever is left.
TEST_F(SceneFile, AStoppedReadingEndsWithAnInputError) {
  const std::string path = ::testing::TempDir() + "scene_file_stop.vnt";
  ChunkBuilder b;
  b.Header();
  // A mebibyte of zeros gives the reader enough to do that stopping early can be told from
  // reaching the end.
  std::vector<uint8_t> zeros(1 << 20);
  b.bytes.insert(b.bytes.end(), zeros.begin(), zeros.end());
  SceneWriteFile(path, {reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size()}, kSceneFileMessages);
  // The flag is already set before the scan begins. The input keeps only its address, so the flag
  // is declared first and outlives it.
  std::atomic<bool> stop{true};
  SceneFileInput in(path);
  in.stop = &stop;
  SceneArrays a;
  try {
    ScanScene(scene, in, a);
    ADD_FAILURE() << "read to the end";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("reading stopped"), std::string::npos) << e.what();
  }
  // The position has to lie before the end of the file, which shows that the scan was cut short
  // and did not merely report the stop afterwards.
  EXPECT_LT(in.Position(), b.bytes.size());
  std::remove(path.c_str());
}

TEST_F(SceneFile, SizeMismatchIsLoggedOnceAndStored) {
  LogCapture log;
  ChunkBuilder b;
  int32_t v = 0x01020304;
  // Three integers would need 12 bytes. The mismatch is logged, but the four bytes that are there
  // fit the field and are stored.
  b.Chunk(3, 4, 3, 4, 0, 0, &v, 4);   // count 3 of int32 but size 4
  // Without a known element size there is no expected length to compare with, which counts as a
  // mismatch as well. The id still leads to camerafov.
  b.Chunk(14, 7, 1, 4, 0, 0, &v, 4);  // type 14 has no element size
  Scan(b.bytes);
  EXPECT_EQ(scene.sceneinfo, v);
  float fov;
  // The chunk's bytes were copied into a float field unchanged, so the expected value is the
  // integer's bit pattern seen as a float, not the integer converted.
  std::memcpy(&fov, &v, 4);
  EXPECT_EQ(scene.camerafov, fov);
  int n = 0;
  for (const std::string& l : log.lines()) n += l == "Chunk size corruption !";
  // Two faulty chunks, two lines: each is logged a single time.
  EXPECT_EQ(n, 2);
}

TEST_F(SceneFile, StringChunksCarryAll256Bytes) {
  string255 s = S255("abc", '\x7f');
  // This byte lies far behind the three letters, so a reader that copied just the visible text
  // would lose it.
  s.text[200] = '\x01';
  ChunkBuilder b;
  b.Plain(8, 3, 1, 0, &s);
  Scan(b.bytes);
  EXPECT_EQ(0, std::memcmp(&scene.name, &s, 256));
}

// ---- chunks that are not stored ------------------------------------------------

TEST_F(SceneFile, UnsafeChunksAreSkippedWithALogLine) {
  struct Case {
    const char* what;
    std::function<void(ChunkBuilder&)> make;
    const char* log;
  };
  const int32_t seven = 7;
  const std::vector<Case> cases = {
      {"material before its table", [&](ChunkBuilder& b) { b.Int(22, seven); }, "material table does not exist"},
      {"object before its table", [&](ChunkBuilder& b) { b.Int(34, seven); }, "object table does not exist"},
      {"object outside its table",
       [&](ChunkBuilder& b) {
         // The table has records 0 and 1, so index 2 is the first one outside.
         b.Int(6, 2);
         b.Int(34, seven, 2);
       },
       "object 2 outside its table of 2"},
      {"negative material index",
       [&](ChunkBuilder& b) {
         b.Int(5, 1);
         b.Int(22, seven, -1);
       },
       "material -1 outside"},
      {"light 8", [&](ChunkBuilder& b) { b.Int(73, seven, 8); }, "light 8 outside 0 to 7"},
      {"array of light 9", [&](ChunkBuilder& b) { b.Plain(10, 79, 0, 9, nullptr); }, "light 9 outside"},
      {"payload larger than the field",
       [&](ChunkBuilder& b) {
         // Eight bytes would run over the end of the four-byte field into the one after it.
         int32_t two[2] = {7, 7};
         b.Plain(3, 4, 2, 0, two);  // sceneinfo is 4 bytes
       },
       "larger than its 4-byte field"},
      {"packed payload that does not unpack",
       [&](ChunkBuilder& b) {
         uint8_t garbage[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
         // The header says that nine stored bytes unpack to four. The bytes are not valid packed
         // data, so unpacking has to fail and the field stays as it was.
         b.Chunk(3, 4, 1, 4, 9, 0, garbage, 9);
       },
       "does not unpack"},
      {"packed payload unpacking to the wrong size",
       [&](ChunkBuilder& b) {
         SceneOutput o;
         int32_t two[2] = {7, 7};
         WriteChunk(o, 3, 52, false, 2, 0, two);  // 8 bytes packed, header says 4
         // Byte 8 is the lowest byte of the size field. Changing it from 8 to 4 makes the header
         // disagree with the packed data, which still gives 8 bytes.
         o.bytes[8] = 4;
         // The object table goes in first, so that the chunk is refused for its payload and not
         // for a missing table.
         b.Int(6, 1);
         b.bytes.insert(b.bytes.end(), o.bytes.begin(), o.bytes.end());
       },
       "does not unpack"},
      {"packed payload claiming a size it cannot reach",
       [&](ChunkBuilder& b) {
         uint8_t garbage[4] = {1, 2, 3, 4};
         b.Int(6, 1);
         // 100000000 vectors of 12 bytes agree with the stated 1200000000, so the size check
         // passes. Four packed bytes cannot expand to that much, and the refusal has its own
         // wording, "cannot unpack".
         b.Chunk(6, 51, 100000000, 1200000000, 4, 0, garbage, 4);
       },
       "cannot unpack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ChunkBuilder b;
    c.make(b);
    b.Int(4, 99);  // the chunk after is read normally
    // These faults concern a single chunk whose length is still known, so the reader logs the
    // chunk, skips it and goes on instead of throwing.
    ASSERT_NO_THROW(Scan(b.bytes));
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("mem.vnt"), std::string::npos);
    EXPECT_EQ(scene.sceneinfo, 99);
    // Several cases have no object table or no material table, so the pointers are tested before
    // the loops look at any record.
    for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
      EXPECT_EQ(scene.objects[i].vertexcount, 0);
      EXPECT_EQ(scene.objects[i].faces, nullptr);
      EXPECT_EQ(scene.objects[i].vertices, nullptr);
    }
    for (int32_t i = 0; scene.materials && i < scene.materialcount; ++i) EXPECT_EQ(scene.materials[i].shine, 0);
    // The chunk for light 8 must not have reached any of the eight real lights, for instance by
    // wrapping around.
    for (const _VNT_LIGHT& l : scene.lights) EXPECT_EQ(l.poskeycount, 0);
    FreeScene(scene);
    arrays = {};
  }
}

TEST_F(SceneFile, PackedChunksUnpackAndShortPayloadsFillTheFieldStart) {
  SceneOutput o;
  int32_t v = 31337;
  WriteChunk(o, 3, 4, false, 1, 0, &v);
  // Bytes 12 and 13 are the low half of the packed length. If the writer had stored the value
  // plain, the test would check nothing about unpacking, so it stops here.
  ASSERT_NE(o.bytes[12] | o.bytes[13], 0);  // packed
  ChunkBuilder b;
  b.bytes = o.bytes;
  b.Int(5, 1);
  // Setting all bits first makes the untouched half visible. The two bytes 0x34 and 0x12 then
  // replace the low half, and the result is 0xffff1234.
  b.Int(22, -1);
  uint8_t two[2] = {0x34, 0x12};
  b.Chunk(3, 22, 1, 2, 0, 0, two, 2);  // material shine, 2 of 4 bytes
  Scan(b.bytes);
  EXPECT_EQ(scene.sceneinfo, 31337);
  EXPECT_EQ(scene.materials[0].shine, static_cast<int32_t>(0xffff1234));
}

TEST_F(SceneFile, ASecondTableOrArrayReplacesTheFirstWithoutLeaking) {
  // The live memory is noted before the scan. If a replaced table or array were not released, the
  // figure at the end of the test would be higher.
  const int64_t before = SYS_MemLiveBytes(nullptr);
  ChunkBuilder b;
  b.Int(6, 1);
  _VNT_VECTOR v[2] = {{1, 2, 3}, {4, 5, 6}};
  b.Plain(6, 51, 2, 0, v);
  // This second vertex list for object 0 replaces the one just stored, so the first has to be
  // released at that moment.
  b.Plain(6, 51, 1, 0, &v[1]);
  // The new object table replaces the old one. The vertices of the old object 0 have to be
  // released with it, since nothing would point to them afterwards.
  b.Int(6, 2);
  b.Plain(6, 51, 2, 1, v);
  Scan(b.bytes);
  ASSERT_EQ(scene.objectcount, 2);
  EXPECT_EQ(scene.objects[0].vertices, nullptr);  // the new table starts clear
  // The second vertex of the list stored for object 1 is {4, 5, 6}, so its z shows that the array
  // reached the new table.
  EXPECT_EQ(scene.objects[1].vertices[1].z, 6.0f);
  FreeScene(scene);
  EXPECT_EQ(SYS_MemLiveBytes(nullptr), before);
}

}  // namespace
