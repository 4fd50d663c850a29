// Fuzz target for the ".vnt" scene reader: any bytes as a scene file. The
// bytes are scanned and validated as LoadScene does; a scene that loads is
// prepared (normals, centres, neighbours, shadow-volume arrays), written back
// and read again, then released. A bad file must end in InputError, never in
// a crash, an out-of-bounds access or a leak.
//
// The base library is not loaded (it cannot be built into a sanitized
// process): its allocation and log entry points are pointed at malloc/free
// and a silent log here, so ASan watches every block the reader allocates.
#include "Base.h"
#include "InputError.h"
#include "../fuzz_engine.h"
#include "scene.h"
#include "scene_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzEngineInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _VNT_SCENE scene{};
  SceneMemoryInput in({data, size}, "fuzz.vnt");
  try {
    ReadScene(scene, in);
    PrepareScene(scene);
  } catch (const InputError&) {
    // ReadScene releases on failure; PrepareScene leaves it to the caller.
    FreeScene(scene);
    return 0;
  }
  // What loaded writes back and loads again, unchanged in its counts.
  std::vector<uint8_t> again = SaveSceneBytes(scene, size % 2 == 0);
  _VNT_SCENE second{};
  SceneMemoryInput in2(again, "again.vnt");
  try {
    ReadScene(second, in2);
  } catch (const InputError& e) {
    std::fprintf(stderr, "written scene does not read back: %s\n", e.what());
    __builtin_trap();
  }
  if (second.objectcount != scene.objectcount || second.materialcount != scene.materialcount) __builtin_trap();
  for (int32_t i = 0; i < scene.objectcount; ++i)
    if (second.objects[i].facecount != scene.objects[i].facecount) __builtin_trap();
  FreeScene(second);
  FreeScene(scene);
  return 0;
}
