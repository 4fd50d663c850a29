// Small scenes built in code for the render tests and benchmarks: a builder
// that assembles the records, writes them with the scene writer, and reads,
// prepares and uploads the result the way the show loads its files (a GL
// context must be current for Load).
//
// The default camera is at (10, 0, 0) looking at the origin with a field of
// view of 90 degrees. Quads from TestQuad lie in a plane x = const and face
// that camera.
#pragma once

#include "scene.h"
#include "scene_builder.h"
#include "vnt_types.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

struct TestMesh {
  std::vector<_VNT_VECTOR> vertices;
  std::vector<_VNT_FACE> faces;
  std::vector<_VNT_VECTOR> normals;
  std::vector<_VNT_TEXTCOORD> uvs;
  std::vector<_VNT_RGB> colors;
  std::vector<uint16_t> strip;
};

// A quad in the plane x = `x` from (y0, z0) to (y1, z1), counter-clockwise
// seen from +X, with normals (1, 0, 0) and texture coordinates 0..1.
inline TestMesh TestQuad(float x, float y0, float z0, float y1, float z1) {
  TestMesh m;
  m.vertices = {{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}};
  m.faces = {{0, 1, 2}, {2, 3, 0}};
  m.normals.assign(4, _VNT_VECTOR{1, 0, 0});
  m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  m.strip = {0, 1, 3, 2};
  return m;
}

// A closed cube around `c` with half edge `h`, every face counter-clockwise
// seen from outside.
inline TestMesh TestCube(_VNT_VECTOR c, float h) {
  TestMesh m;
  for (int i = 0; i < 8; ++i)
    m.vertices.push_back({c.x + ((i & 1) ? h : -h), c.y + ((i & 2) ? h : -h), c.z + ((i & 4) ? h : -h)});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    m.faces.push_back({q[0], q[1], q[2]});
    m.faces.push_back({q[2], q[3], q[0]});
  }
  return m;
}

// A sphere of radius r around c from `rings` x `segments` quads, with
// outward normals; counter-clockwise seen from outside.
inline TestMesh TestSphere(_VNT_VECTOR c, float r, int rings, int segments) {
  TestMesh m;
  for (int i = 0; i <= rings; ++i) {
    const float th = std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(rings);
    for (int j = 0; j <= segments; ++j) {
      const float ph = 2 * std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(segments);
      const _VNT_VECTOR n = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
      m.normals.push_back(n);
      m.vertices.push_back({c.x + r * n.x, c.y + r * n.y, c.z + r * n.z});
    }
  }
  const int row = segments + 1;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const int a = i * row + j, b = a + row, c2 = b + 1, d = a + 1;
      m.faces.push_back({a, b, c2});
      m.faces.push_back({c2, d, a});
    }
  return m;
}

// The engine's SceneBuilder with the tests' defaults: the camera above, a
// draw distance of 1000, white unlit materials, and objects whose face table
// is also their welded one.
class TestSceneBuilder {
 public:
  TestSceneBuilder() : b_("test") {
    Camera({10, 0, 0}, {0, 0, 0}, std::numbers::pi_v<float> / 2);
    b_.scene.drawdistance = 1000;
  }

  void Camera(_VNT_VECTOR eye, _VNT_VECTOR target, float fov = std::numbers::pi_v<float> / 2) {
    campos_ = {{0, eye.x, eye.y, eye.z}};
    camtarget_ = {{0, target.x, target.y, target.z}};
    b_.scene.camerafov = fov;
    b_.scene.cameranear = 0.5f;
    b_.scene.camerafar = 1000;
  }
  void CameraTracks(std::vector<_VNT_KEYVECTOR> pos, std::vector<_VNT_KEYVECTOR> target) {
    campos_ = std::move(pos);
    camtarget_ = std::move(target);
  }

  // A material: white ambient, diffuse and specular 1, alpha 1, tiling 1,
  // untextured, unlit, opaque.
  int32_t Material(const std::string& name = "m") {
    _VNT_MATERIAL m{};
    m.name.assign(name);
    m.ambient = {1, 1, 1};
    m.diffuse = {1, 1, 1};
    m.specular = {0, 0, 0};
    m.utile = m.vtile = 1;
    m.constantalpha = 1;
    return b_.Material(m);
  }
  _VNT_MATERIAL& material(int32_t i) { return b_.materials[static_cast<size_t>(i)]; }

  // A visible object of `mesh` with normals/uvs/colours flags from what the
  // mesh brings.
  int32_t Object(const TestMesh& mesh, int32_t material, const std::string& name = "o") {
    _VNT_OBJECT& o = b_.Object(name);
    o.material = material;
    b_.Mesh(o, mesh.vertices, mesh.normals, mesh.uvs, mesh.faces, mesh.colors);
    o.origfaces = o.faces;
    o.stripcount = static_cast<int32_t>(mesh.strip.size());
    o.strip = b_.Keep(mesh.strip);
    return static_cast<int32_t>(b_.objects.size() - 1);
  }
  _VNT_OBJECT& object(int32_t i) { return b_.objects[static_cast<size_t>(i)]; }

  void ObjectKeys(int32_t i, std::vector<_VNT_KEYVECTOR> keys) { b_.ObjectKeys(object(i), std::move(keys)); }

  _VNT_LIGHT& Light(int i) { return b_.scene.lights[i]; }
  void LightKeys(int i, std::vector<_VNT_KEYVECTOR> keys) { b_.LightKeys(b_.scene.lights[i], std::move(keys)); }

  _VNT_SCENE& record() { return b_.scene; }

  // Writes, reads, prepares and uploads into `out` (zero-filled).
  void Load(_VNT_SCENE& out) {
    b_.CameraTracks(campos_, camtarget_);
    for (_VNT_OBJECT& o : b_.objects) b_.FindNeighbours(o);
    b_.Link();
    const std::vector<uint8_t> bytes = SaveSceneBytes(b_.scene, true);
    SceneMemoryInput in(bytes, "test.vnt");
    ReadScene(out, in);
    PrepareScene(out);
    UploadScene(out);
  }

 private:
  SceneBuilder b_;
  std::vector<_VNT_KEYVECTOR> campos_, camtarget_;
};

// A loaded scene, released at the end of the test.
struct TestScene {
  _VNT_SCENE s{};
  TestScene() = default;
  explicit TestScene(TestSceneBuilder& b) { b.Load(s); }
  ~TestScene() { FreeScene(s); }
  TestScene(const TestScene&) = delete;
  TestScene& operator=(const TestScene&) = delete;
};

