// What the importer says about a model it cannot read, as a table of small
// files and their messages: glTF 1.0 and extensions a file requires are
// named for what they are, numbers that are not numbers are refused the same
// way by both readers (naming the accessor or the line), a parser's message
// is one line. An image whose header claims more pixels than the texture
// loader takes is left out before it is decoded, so that a small file cannot
// cost gigabytes in the viewer.
#include "import.h"
#include "temp_dir_test.h"
#include "test_support.h"

#include "InputError.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ImportMessages : public TempDirTest {
 protected:
  ImportMessages() : TempDirTest("qel-import-messages") {}

  // A .gltf of one triangle with its buffer (positions, then normals) as a
  // data URI; `extra` is JSON text put inside the top-level object, `more`
  // further accessors (from 2 on).
  std::string Triangle(const std::string& name, const float (&pos)[9], const float (&nor)[9],
                       const std::string& extra = "", const std::string& more = "") const {
    std::vector<uint8_t> bin(72);
    std::memcpy(bin.data(), pos, 36);
    std::memcpy(bin.data() + 36, nor, 36);
    static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < bin.size(); i += 3) {
      const uint32_t v = uint32_t{bin[i]} << 16 | uint32_t{bin[i + 1]} << 8 | bin[i + 2];
      for (int k = 3; k >= 0; --k) b64 += kB64[(v >> (6 * k)) & 63];
    }
    return Write(name, R"({"asset":{"version":"2.0"},)" + extra +
                           R"("buffers":[{"byteLength":72,"uri":"data:application/octet-stream;base64,)" + b64 +
                           R"("}],"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36}],)"
                           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                           R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"})" + more + "]," +
                           R"("meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}],)"
                           R"("nodes":[{"mesh":0}]})");
  }

  // The message ImportModelFile ends with, "" when it reads the file.
  std::string Refusal(const std::string& name) const {
    try {
      ImportModelFile(dir_ / name, ImportOptions{});
    } catch (const InputError& e) {
      return e.what();
    }
    return "";
  }
};

constexpr float kPos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
constexpr float kNor[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};

TEST_F(ImportMessages, EachUnreadableModelIsRefusedForWhatItIs) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Write("v1.gltf", R"({"asset":{"version":"1.0"},"meshes":{"m":{"primitives":[]}}})");
  Write("v1-bare.gltf", R"({"meshes":{"m":{"primitives":[]}},"accessors":{},"buffers":{}})");
  Write("v1.glb", std::string("glTF\x01\0\0\0\x20\0\0\0\x0c\0\0\0\0\0\0\0{\"meshes\":{}}", 32));
  Write("draco.gltf", R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression"],)"
                      R"("extensionsRequired":["KHR_draco_mesh_compression"],"buffers":[{"byteLength":4}],)"
                      R"("bufferViews":[{"buffer":0,"byteLength":4}],)"
                      R"("accessors":[{"componentType":5126,"count":3,"type":"VEC3"}],)"
                      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"extensions":)"
                      R"({"KHR_draco_mesh_compression":{"bufferView":0,"attributes":{"POSITION":0}}}}]}]})");
  Triangle("three.gltf", kPos, kNor,
           R"("extensionsRequired":["KHR_draco_mesh_compression","KHR_lights_punctual","EXT_meshopt_compression",)"
           R"("KHR_texture_basisu"],)");
  Triangle("nan.gltf", {0, 0, 0, nan, 0, 0, 0, 1, 0}, kNor);
  Triangle("inf-normal.gltf", kPos, {0, 0, 1, 0, 0, 1, 0, -inf, 1});
  // An animation whose three key times are the normals' last three numbers:
  // the second is NaN.
  Triangle("nan-time.gltf", kPos, {0, 0, 1, 0, 0, 1, 0, nan, 2},
           R"("animations":[{"samplers":[{"input":2,"output":0}],)"
           R"("channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]}],)",
           R"(,{"bufferView":1,"byteOffset":24,"componentType":5126,"count":3,"type":"SCALAR"})");
  Write("face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n");
  Write("nan.obj", "# a triangle\nv 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
  Write("inf.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 1e999 0\nf 1/1 2/1 3/1\n");
  Write("normal.obj", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\n  vn 0 -inf 1\r\nf 1//1 2//1 3//1\r\n");
  struct Case {
    const char* file;
    const char* message;  // the whole message
  } cases[] = {
      {"v1.gltf", "v1.gltf: glTF 1.0 (the importer reads glTF 2.0)"},
      {"v1-bare.gltf", "v1-bare.gltf: glTF 1.0 (the importer reads glTF 2.0)"},
      {"v1.glb", "v1.glb: glTF 1.0 (the importer reads glTF 2.0)"},
      {"draco.gltf", "draco.gltf: needs the extension KHR_draco_mesh_compression, which the importer does not read"},
      {"three.gltf",
       "three.gltf: needs the extensions KHR_draco_mesh_compression, EXT_meshopt_compression and KHR_texture_basisu, "
       "which the importer does not read"},
      {"nan.gltf", "nan.gltf: tri positions (accessor 0): element 1 is not a finite number"},
      {"inf-normal.gltf", "inf-normal.gltf: tri normals (accessor 1): element 2 is not a finite number"},
      {"nan-time.gltf", "nan-time.gltf: animation channel 0 times (accessor 2): element 1 is not a finite number"},
      {"face.obj", "face.obj: not an OBJ file: Failed parse `f' line(e.g. zero value for face index. line 4.)"},
      {"nan.obj", "nan.obj: line 3: a vertex position is not a finite number"},
      {"inf.obj", "inf.obj: line 4: a texture coordinate is not a finite number"},
      {"normal.obj", "normal.obj: line 4: a normal is not a finite number"},
  };
  for (const Case& c : cases) {
    const std::string said = Refusal(c.file);
    EXPECT_EQ(said, (dir_ / c.message).string()) << c.file;
  }
  // The tool says the same and writes nothing.
  const ProcessResult r = RunHeadless("qel-scene", {"import", "draco.gltf", "-o", "x.vnt"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_NE(r.output.find("needs the extension KHR_draco_mesh_compression"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir_ / "x.vnt"));
}

// A grey PNG of `side` x `side` pixels, all black: a few hundred kilobytes.
std::string HugePng(uint32_t side) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const std::string& data) {
    std::string c(type, 4);
    c += data;
    for (int k = 3; k >= 0; --k) out += static_cast<char>(data.size() >> (8 * k));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data()), static_cast<uInt>(c.size()));
    out += c;
    for (int k = 3; k >= 0; --k) out += static_cast<char>(crc >> (8 * k));
  };
  std::string ihdr;
  for (uint32_t v : {side, side})
    for (int k = 3; k >= 0; --k) ihdr += static_cast<char>(v >> (8 * k));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  chunk("IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  const std::vector<uint8_t> row(side + 1, 0);  // filter byte 0, then the pixels
  std::string idat;
  std::vector<uint8_t> buf(1 << 16);
  for (uint32_t y = 0; y <= side; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = y < side ? static_cast<uInt>(row.size()) : 0;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
      idat.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", "");
  return out;
}

TEST_F(ImportMessages, AnImageClaimingMorePixelsThanTheLoaderTakesIsLeftOut) {
  const std::string png = HugePng(16384);
  ASSERT_LT(png.size(), 2u << 20);
  Write("huge.png", png);
  Write("model.mtl", "newmtl skin\nmap_Kd huge.png\n");
  Write("model.obj", "mtllib model.mtl\nusemtl skin\nv -1 -1 0\nv 1 -1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                     "f 1/1 2/2 3/3\n");
  const ImportResult r = ImportModelFile(dir_ / "model.obj", ImportOptions{});
  EXPECT_TRUE(r.images.empty());
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0],
            "material skin: texture huge.png: 16384 x 16384 pixels, more than the limit of 67108864 pixels (16384 a "
            "side): drawn untextured");
  // The viewer's parts draw the model without decoding the image: its
  // memory stays far from the 805 MB the pixels alone would take.
  const ProcessResult turn = RunHeadless("qel-render", {"--scene", "model.obj", "--turntable", "1", "-o", "t"});
  EXPECT_EQ(turn.exit_code, 0) << turn.output;
  EXPECT_LT(turn.max_rss_kb, 400 * 1024);
}

}  // namespace
