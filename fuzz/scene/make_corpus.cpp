// Writes the seed corpus of fuzz_scene: a few small scenes made by the writer
// (plain and packed, current and old version) into the folder given as the
// only argument.
// Built with the tests (it shares their scene fixture):
//   build/fuzz/fuzz_scene_corpus fuzz/scene/corpus
#include "Base.h"
#include "scene.h"
#include "scene_file.h"
#include "scene_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  Base_init(QEL_SHOW_DIR "/Modules/Base-w32.so");
  SceneLoader_init();

  SampleScene full;
  FillFullScene(full);
  Write(dir + "/full_packed.vnt", SaveSceneBytes(full.scene, false));

  // One triangle pair, plain, version 1.2 and (by hand) 1.1.
  SampleScene small;
  small.scene.name = S255("s");
  _VNT_MATERIAL m{};
  m.name = S255("m");
  small.materials.push_back(m);
  small.objects.push_back(GridObject(small, "o", 1, 1, true));
  small.Link();
  std::vector<uint8_t> plain = SaveSceneBytes(small.scene, true);
  Write(dir + "/small_plain.vnt", plain);
  plain[65] = 1;  // payload of chunk 2 (versionminor): 1.1, neighbours rebuilt
  Write(dir + "/small_v11.vnt", plain);
  Write(dir + "/small_packed.vnt", SaveSceneBytes(small.scene, false));

  ChunkBuilder empty;
  empty.Header();
  empty.Int(5, 0);
  empty.Int(6, 0);
  Write(dir + "/empty.vnt", empty.bytes);
  return 0;
}
