// A FIFO (with no writer) in place of each kind of input a tool reads: the
// tool refuses it at once, naming the file, as "is not a regular file", or
// (an image or material library a model names, a texture of a scene) goes on
// without it as without a missing file. A reader that opened the FIFO plainly
// would wait for ever: the tools run as child processes with a time-out, so
// a hang fails the case instead of holding the suite.
#include "temp_dir_test.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FifoInputs : public TempDirTest {
 protected:
  FifoInputs() : TempDirTest("qel-fifo") {}

  void Fifo(const std::string& name) const {
    fs::remove(dir_ / name);
    ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0) << name;
  }
  // One triangle; its buffer in `bin`, its base colour image at `image`
  // (none when empty).
  void Triangle(const std::string& name, const std::string& bin, const std::string& image) const {
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    if (!fs::exists(dir_ / bin)) std::ofstream(dir_ / bin, std::ios::binary).write(reinterpret_cast<const char*>(xyz), 36);
    std::string j = R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + bin + R"(","byteLength":36}],)"
                    R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
                    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
                    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0})";
    if (!image.empty()) j += R"(,"material":0}]}],"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
                             R"("textures":[{"source":0}],"images":[{"uri":")" + image + R"("}],)";
    else j += "}]}],";
    j += R"("nodes":[{"mesh":0}]})";
    Write(name, j);
  }
};

TEST_F(FifoInputs, EveryToolRefusesAFifoAtOnceNamingIt) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  for (const char* f : {"fifo.gltf", "fifo.glb", "fifo.obj", "fifo.vnt", "fifo.ife", "fifo.json", "fifo.cfg",
                        "fifo.bin", "fifo.png", "fifo.mtl"})
    Fifo(f);
  Triangle("buffer.gltf", "fifo.bin", "");
  Triangle("image.gltf", "tri.bin", "fifo.png");
  Triangle("good.gltf", "tri.bin", "");
  Write("mtllib.obj", "mtllib fifo.mtl\n" + tri);
  Write("texture.mtl", "newmtl skin\nmap_Kd fifo.png\n");
  Write("texture.obj", "mtllib texture.mtl\nusemtl skin\n" + tri);
  fs::copy_file(ShowPath("data/pyramid.vnt"), dir_ / "pyramid.vnt");

  struct Case {
    std::vector<std::string> args;  // the tool and its arguments
    int exit_code;
    std::string says;  // in the output
  } cases[] = {
      // the input itself: refused
      {{"qel-scene", "import", "fifo.gltf", "-o", "x.vnt"}, 5, "fifo.gltf: is not a regular file"},
      {{"qel-scene", "import", "fifo.glb", "-o", "x.vnt"}, 5, "fifo.glb: is not a regular file"},
      {{"qel-scene", "import", "fifo.obj", "-o", "x.vnt"}, 5, "fifo.obj: is not a regular file"},
      {{"qel-scene", "import", "buffer.gltf", "-o", "x.vnt"}, 5, "is not a regular file"},
      {{"qel-scene", "info", "fifo.vnt"}, 1, "fifo.vnt: is not a regular file"},
      {{"qel-scene", "validate", "fifo.vnt"}, 1, "fifo.vnt: is not a regular file"},
      {{"qel-scene", "build", "fifo.json", "-o", "x.vnt"}, 1, "fifo.json: is not a regular file"},
      {{"qel-scene", "apply", "pyramid.vnt", "fifo.cfg", "-o", "x.vnt"}, 1, "fifo.cfg: is not a regular file"},
      {{"qel-ife", "check", "fifo.ife"}, 1, "fifo.ife: is not a regular file"},
      {{"qel-render", "--scene", "fifo.vnt", "--frame", "0", "-o", "x.png"}, 5, "fifo.vnt: is not a regular file"},
      {{"qel-view", "fifo.gltf"}, 5, "fifo.gltf: is not a regular file"},
      {{"qel-view", "fifo.obj"}, 5, "fifo.obj: is not a regular file"},
      {{"qel-view", "fifo.vnt"}, 5, "fifo.vnt: is not a regular file"},
      {{"qel-view", "good.gltf", "--config", "fifo.cfg"}, 5, "fifo.cfg: is not a regular file"},
      // what a model names: a warning, the model comes in without it
      {{"qel-scene", "import", "image.gltf", "-o", "x.vnt"}, 0, "fifo.png: is not a regular file"},
      {{"qel-scene", "import", "mtllib.obj", "-o", "x.vnt"}, 0, "fifo.mtl: is not a regular file"},
      {{"qel-scene", "import", "texture.obj", "-o", "x.vnt"}, 0, "fifo.png: is not a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    const ProcessResult r = RunHeadless(c.args[0], args);
    const std::string what = c.args[0] + " " + c.args[1] + " " + c.args[2];
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_EQ(r.exit_code, c.exit_code) << what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << what << ": no \"" << c.says << "\" in\n" << r.output;
  }
}

TEST_F(FifoInputs, ASceneWhoseTexturesAreFifosRendersWithoutThem) {
  fs::copy_file(ShowPath("data/pyramid.vnt"), dir_ / "pyramid.vnt");
  fs::create_directory(dir_ / "textures");
  for (const auto& e : fs::directory_iterator(ShowPath("textures"))) Fifo("textures/" + e.path().filename().string());
  const ProcessResult r = RunHeadless("qel-render", {"--scene", "pyramid.vnt", "--textures", "textures", "--frame", "0",
                                                     "-o", "x.png", "-v"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Texture Loader Error."), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(dir_ / "x.png"));
}

}  // namespace
