// Building a scene in memory. See scene_builder.h.
#include "scene_builder.h"

#include "scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

std::vector<_VNT_FACE> SceneWeldFaces(std::span<const _VNT_VECTOR> vertices, std::span<const _VNT_FACE> faces,
                                      float scale) {
  std::vector<int32_t> weld(vertices.size());
  if (scale > 0.0f) {
    std::map<std::tuple<long, long, long>, int32_t> ids;
    for (size_t i = 0; i < vertices.size(); ++i) {
      const _VNT_VECTOR& v = vertices[i];
      const auto key = std::make_tuple(std::lround(v.x * scale), std::lround(v.y * scale), std::lround(v.z * scale));
      // The size is taken before the insertion, so new positions get 0, 1, 2 in order of first
      // appearance, and a repeated position gets back its first number.
      weld[i] = ids.emplace(key, static_cast<int32_t>(ids.size())).first->second;
    }
  } else {
    // Float comparison treats 0.0 and -0.0 as equal, so they weld here too.
    std::map<std::tuple<float, float, float>, int32_t> ids;
    for (size_t i = 0; i < vertices.size(); ++i)
      weld[i] = ids.emplace(std::make_tuple(vertices[i].x, vertices[i].y, vertices[i].z), static_cast<int32_t>(ids.size()))
                    .first->second;
  }
  std::vector<_VNT_FACE> out(faces.size());
  for (size_t i = 0; i < faces.size(); ++i)
    out[i] = {weld[static_cast<size_t>(faces[i].a)], weld[static_cast<size_t>(faces[i].b)],
              weld[static_cast<size_t>(faces[i].c)]};
  return out;
}

SceneBuilder::SceneBuilder(std::string_view name) {
  scene.name.assign(name);
  scene.versionmajor = 1;
  scene.versionminor = 2;
  scene.drawdistance = 100000.0f;
  scene.lightscale = 1.0f;
}

int32_t SceneBuilder::Material(const _VNT_MATERIAL& material) {
  materials.push_back(material);
  return static_cast<int32_t>(materials.size()) - 1;
}

_VNT_OBJECT& SceneBuilder::Object(std::string_view name) {
  _VNT_OBJECT& o = objects.emplace_back();
  o.name.assign(name);
  o.visible = 1;
  for (int i = 0; i < 4; ++i) o.matrix[i][i] = 1.0f;
  return o;
}

void SceneBuilder::Mesh(_VNT_OBJECT& object, std::vector<_VNT_VECTOR> vertices, std::vector<_VNT_VECTOR> normals,
                        std::vector<_VNT_TEXTCOORD> uvs, std::vector<_VNT_FACE> faces, std::vector<_VNT_RGB> colours) {
  // Counts and flags must be taken before the moves below empty the vectors. An empty vector gives
  // flag 0 and, through Keep, a null array.
  object.vertexcount = static_cast<int32_t>(vertices.size());
  object.facecount = static_cast<int32_t>(faces.size());
  object.hasnormals = normals.empty() ? 0 : 1;
  object.hasuv = uvs.empty() ? 0 : 1;
  object.hascolors = colours.empty() ? 0 : 1;
  object.vertices = Keep(std::move(vertices));
  object.normals = Keep(std::move(normals));
  object.uvs = Keep(std::move(uvs));
  object.faces = Keep(std::move(faces));
  object.colors = Keep(std::move(colours));
}

void SceneBuilder::Neighbours(_VNT_OBJECT& object, std::vector<_VNT_FACE> origfaces) {
  object.origfaces = Keep(std::move(origfaces));
  FindNeighbours(object);
}

// Needs facecount and faces set, so Mesh comes first.
void SceneBuilder::FindNeighbours(_VNT_OBJECT& object) {
  object.neighbours = Zeroed<_VNT_FACE>(static_cast<size_t>(std::max(object.facecount, 0)));
  _VNT_FACE* const orig = object.origfaces;
  // BuildNeighbours works from origfaces, so faces stand in for the call and null is put back
  // afterwards.
  if (!orig) object.origfaces = object.faces;
  BuildNeighbours(object);
  object.origfaces = orig;
}

void SceneBuilder::ObjectKeys(_VNT_OBJECT& object, std::vector<_VNT_KEYVECTOR> poskeys) {
  object.poskeycount = static_cast<int32_t>(poskeys.size());
  object.poskeys = Keep(std::move(poskeys));
}

_VNT_LIGHT& SceneBuilder::Light(std::string_view name) {
  // lights is both the count and the next free slot, so 8 means slots 0 to 7 are taken.
  if (lights >= VNT_LIGHTS) throw std::logic_error("more than eight lights");
  _VNT_LIGHT& light = scene.lights[lights++];
  light.name.assign(name);
  light.enabled = 1;
  return light;
}

void SceneBuilder::LightKeys(_VNT_LIGHT& light, std::vector<_VNT_KEYVECTOR> poskeys) {
  light.poskeycount = static_cast<int32_t>(poskeys.size());
  light.poskeys = Keep(std::move(poskeys));
}

void SceneBuilder::CameraTracks(std::vector<_VNT_KEYVECTOR> position, std::vector<_VNT_KEYVECTOR> target) {
  scene.cameraposcount = static_cast<int32_t>(position.size());
  scene.cameraposkeys = Keep(std::move(position));
  scene.cameratargetcount = static_cast<int32_t>(target.size());
  scene.cameratargetkeys = Keep(std::move(target));
}

_VNT_SCENE& SceneBuilder::Finish() {
  // With three lights added, slots 3 to 7 become "light 3" to "light 7".
  for (int32_t i = lights; i < VNT_LIGHTS; ++i) scene.lights[i].name.assign("light " + std::to_string(i));
  Link();
  return scene;
}

// Takes pointers into the vectors, so a later Material() or Object() can move the tables and needs
// another Link.
void SceneBuilder::Link() {
  scene.materialcount = static_cast<int32_t>(materials.size());
  scene.materials = materials.empty() ? nullptr : materials.data();
  scene.objectcount = static_cast<int32_t>(objects.size());
  scene.objects = objects.empty() ? nullptr : objects.data();
}
