// Fuzz target for the model importer: any bytes as a glTF file (.glb when
// they start with "glTF", JSON text otherwise), with no folder to read
// buffers or images from. What imports is built into scene records, written
// as a scene file and read back; a bad model must end in InputError, never in
// a crash, an out-of-bounds access, a leak or a hang.
//
// The base library is not loaded: its allocation and log entry points are
// pointed at malloc/free and a silent log, as in the scene reader's target.
#include "Base.h"
#include "InputError.h"
#include "../fuzz_engine.h"
#include "import.h"
#include "scene.h"
#include "scene_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr size_t kMaxInput = 256 << 10;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzEngineInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  ImportOptions options;
  ImportResult r;
  try {
    r = ImportBuildScene(ImportGltf({data, size}, "fuzz.gltf", {}, options), "fuzz.gltf");
  } catch (const InputError&) {
    return 0;
  }
  // Whatever imports is a scene the reader accepts.
  std::vector<uint8_t> bytes = SaveSceneBytes(r.scene, false);
  _VNT_SCENE back{};
  SceneMemoryInput in(bytes, "fuzz.vnt");
  try {
    ReadScene(back, in);
  } catch (const InputError& e) {
    std::fprintf(stderr, "imported scene does not read back: %s\n", e.what());
    __builtin_trap();
  }
  if (back.objectcount != r.scene.objectcount) __builtin_trap();
  FreeScene(back);
  return 0;
}
