// Building a scene in memory: the one way the content generator, the model
// importer, `qel-scene build` and the tests assemble scene records.
//
// A SceneBuilder owns every array the records point at and gives a new scene
// and a new object their defaults once: the writer's format version (1.2),
// a draw distance of 100000, light scale 1, and for every object added with
// Object() visibility and the identity matrix. Neighbours are found from the
// welded face table the builder keeps (Neighbours).
//
//   SceneBuilder b("gears");
//   b.Material(material);
//   _VNT_OBJECT& o = b.Object("gr_J00");
//   b.Mesh(o, vertices, normals, uvs, faces);
//   b.Neighbours(o, SceneWeldFaces(vertices, faces, 1000.0f));
//   b.CameraTracks(eye, target);
//   const _VNT_SCENE& scene = b.Finish();     // for SaveScene
//
// The reference Object() returns is good until the next Object() call. A
// moved builder keeps every pointer valid (the arrays do not move); the
// scene is plain data that FreeScene must never see.
#pragma once

#include "vnt_types.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// Faces in the numbering where vertices at the same position share one
// number, so that faces split by texture seams or normal creases are still
// neighbours. Positions are compared exactly (scale 0) or as each
// coordinate times `scale` rounded to a whole number.
std::vector<_VNT_FACE> SceneWeldFaces(std::span<const _VNT_VECTOR> vertices, std::span<const _VNT_FACE> faces,
                                      float scale);

struct SceneBuilder {
  _VNT_SCENE scene{};
  std::vector<_VNT_MATERIAL> materials;
  std::vector<_VNT_OBJECT> objects;
  int32_t lights = 0;  // lights added with Light()

  explicit SceneBuilder(std::string_view name = {});

  // A stable copy of `v` that lives as long as the builder; null when empty.
  template <typename T>
  T* Keep(std::vector<T> v) {
    if (v.empty()) return nullptr;
    auto block = std::make_shared<std::vector<T>>(std::move(v));
    T* data = block->data();
    blocks_.push_back(std::move(block));
    return data;
  }
  // `n` zero-filled elements that live as long as the builder; null for 0.
  template <typename T>
  T* Zeroed(size_t n) {
    return n == 0 ? nullptr : Keep(std::vector<T>(n, T{}));
  }

  // Appends a material; its index.
  int32_t Material(const _VNT_MATERIAL& material);
  // Appends a visible object with the identity matrix.
  _VNT_OBJECT& Object(std::string_view name);
  // The object's geometry, kept by the builder: counts, arrays and the
  // hasnormals / hasuv / hascolors flags from what is given.
  void Mesh(_VNT_OBJECT& object, std::vector<_VNT_VECTOR> vertices, std::vector<_VNT_VECTOR> normals,
            std::vector<_VNT_TEXTCOORD> uvs, std::vector<_VNT_FACE> faces, std::vector<_VNT_RGB> colours = {});
  // Keeps `origfaces` as the object's welded face table, then
  // FindNeighbours.
  void Neighbours(_VNT_OBJECT& object, std::vector<_VNT_FACE> origfaces);
  // A fresh neighbour table filled by BuildNeighbours from the object's
  // origfaces, or from its faces when it has none (origfaces stays as it is).
  void FindNeighbours(_VNT_OBJECT& object);
  void ObjectKeys(_VNT_OBJECT& object, std::vector<_VNT_KEYVECTOR> poskeys);
  // The next light, enabled; at most VNT_LIGHTS.
  _VNT_LIGHT& Light(std::string_view name);
  void LightKeys(_VNT_LIGHT& light, std::vector<_VNT_KEYVECTOR> poskeys);
  void CameraTracks(std::vector<_VNT_KEYVECTOR> position, std::vector<_VNT_KEYVECTOR> target);

  // Points the scene at its materials and objects (counts and pointers).
  void Link();
  // Link, and names the lights not added with Light() "light N"; the scene
  // lives as long as the builder.
  _VNT_SCENE& Finish();

 private:
  std::vector<std::shared_ptr<void>> blocks_;
};
