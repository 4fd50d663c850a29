// Release of a whole scene and of its material and object tables; see
// scene_release.h. Arrays read from the file come from SYS_MemGet, the
// derived arrays of the preparation from the plain heap.
#include "scene_release.h"

#include "Base.h"

#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
void ReleaseMem(T*& p) {
  if (p) SYS_MemFree(reinterpret_cast<void**>(&p));
  p = nullptr;
}

template <typename T>
void ReleaseHeap(T*& p) {
  std::free(p);
  p = nullptr;
}

void ReleaseObjectArrays(_VNT_OBJECT& o) {
  ReleaseMem(o.strip);
  ReleaseMem(o.faces);
  ReleaseMem(o.origfaces);
  ReleaseMem(o.vertices);
  ReleaseMem(o.colors);
  ReleaseMem(o.uvs);
  ReleaseMem(o.normals);
  ReleaseMem(o.poskeys);
  ReleaseMem(o.rotkeys);
  ReleaseMem(o.scalekeys);
  ReleaseMem(o.neighbours);
  ReleaseHeap(o.facenormals);
  ReleaseHeap(o.planes);
  ReleaseHeap(o.lightvisible);
  ReleaseHeap(o.contour);
  ReleaseHeap(o.facecenters);
  ReleaseHeap(o.bounds);
}

}  // namespace

void FreeSceneMaterials(_VNT_SCENE& scene) {
  ReleaseMem(scene.materials);
  scene.materialcount = 0;
}

void FreeSceneObjects(_VNT_SCENE& scene) {
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) ReleaseObjectArrays(scene.objects[i]);
  ReleaseMem(scene.objects);
  scene.objectcount = 0;
}

void FreeScene(_VNT_SCENE& scene) {
  FreeSceneBuffers(scene);
  FreeSceneMaterials(scene);
  FreeSceneObjects(scene);
  ReleaseMem(scene.cameraposkeys);
  ReleaseMem(scene.cameratargetkeys);
  ReleaseHeap(scene.cameraposease);
  ReleaseHeap(scene.cameratargetease);
  ReleaseMem(scene.particles);
  ReleaseHeap(scene.volumevertices);
  ReleaseHeap(scene.volumeindices);
  for (_VNT_LIGHT& l : scene.lights) ReleaseMem(l.poskeys);
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
}
