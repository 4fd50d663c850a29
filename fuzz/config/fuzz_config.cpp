// Fuzz target for the scene configuration reader: any bytes as a
// configuration text, applied to a small scene with two materials, three
// objects (two of them sharing a name) and eight lights; then the text the
// writer makes of the result. A bad text may end in InputError (a strict
// integer that is not one), never in a crash or a write outside a record.
#include "InputError.h"
#include "scene_config.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _VNT_MATERIAL materials[2] = {};
  _VNT_OBJECT objects[3] = {};
  _VNT_SCENE scene{};
  materials[0].name.assign("steel");
  materials[1].name.assign("glass");
  materials[1].texturebits = 32;
  objects[0].name.assign("gear");
  objects[1].name.assign("J");
  objects[2].name.assign("J");
  objects[2].material = 1;
  for (int l = 0; l < VNT_LIGHTS; ++l) scene.lights[l].name.assign("light" + std::to_string(l));
  scene.materials = materials;
  scene.materialcount = 2;
  scene.objects = objects;
  scene.objectcount = 3;

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    SceneConfigApply(scene, text, "fuzz.cfg");
  } catch (const InputError&) {
    return 0;
  }
  int32_t maxpass = 0;
  for (const _VNT_OBJECT& o : objects)
    if (o.passno > maxpass) maxpass = o.passno;
  if (scene.maxpass != maxpass) __builtin_trap();
  // The writer copes with whatever the reader left, and its text reads back.
  const std::string written = SceneConfigText(scene);
  try {
    SceneConfigApply(scene, written, "fuzz.cfg");
  } catch (const InputError&) {
    __builtin_trap();
  }
  return 0;
}
