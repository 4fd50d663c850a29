// Model import: glTF and OBJ fixtures made here are imported (counts,
// transforms, keys, materials, texture files), validated and rendered by the
// tools as real processes (pixels where the camera puts the model); bad
// models end with exit code 5 and a message naming the file; what cannot be
// carried over is reported as warnings.
#include "import.h"
#include "temp_dir_test.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
void WriteText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A 4 x 4 PNG of one colour.
std::vector<uint8_t> Png(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 16; ++i) px.insert(px.end(), {r, g, b});
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, 4, 4, 3, px.data(), 12);
  return out;
}

// glTF fixture: a buffer with one unit square (2 x 2 in glTF's XY plane,
// facing +Z, with normals and UVs), animation times and values; accessors and
// views into it. Nodes, materials and the rest are added per test.
struct Gltf {
  std::vector<uint8_t> bin;
  json j;

  Gltf() {
    j = {{"asset", {{"version", "2.0"}}}, {"buffers", json::array()}, {"bufferViews", json::array()},
         {"accessors", json::array()}};
  }
  int View(const std::vector<float>& data) {
    const size_t off = bin.size();
    bin.resize(off + data.size() * 4);
    std::memcpy(bin.data() + off, data.data(), data.size() * 4);
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", data.size() * 4}});
    return static_cast<int>(j["bufferViews"].size()) - 1;
  }
  int Accessor(const std::vector<float>& data, const char* type, int comps) {
    const int v = View(data);
    j["accessors"].push_back({{"bufferView", v}, {"componentType", 5126}, {"count", data.size() / static_cast<size_t>(comps)},
                              {"type", type}});
    return static_cast<int>(j["accessors"].size()) - 1;
  }
  int Indices(const std::vector<uint16_t>& idx) {
    const size_t off = bin.size();
    bin.resize(off + idx.size() * 2 + (idx.size() % 2) * 2);
    std::memcpy(bin.data() + off, idx.data(), idx.size() * 2);
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", idx.size() * 2}});
    j["accessors"].push_back({{"bufferView", j["bufferViews"].size() - 1}, {"componentType", 5123},
                              {"count", idx.size()}, {"type", "SCALAR"}});
    return static_cast<int>(j["accessors"].size()) - 1;
  }
  // A mesh of the square with material `mat`; extra attributes merged in.
  int Square(int mat, json extra = json::object()) {
    json attrs = {{"POSITION", Accessor({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, "VEC3", 3)},
                  {"NORMAL", Accessor({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3)},
                  {"TEXCOORD_0", Accessor({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2", 2)}};
    attrs.update(extra);
    json prim = {{"attributes", attrs}, {"indices", Indices({0, 1, 2, 0, 2, 3})}};
    if (mat >= 0) prim["material"] = mat;
    j["meshes"].push_back({{"primitives", json::array({prim})}});
    return static_cast<int>(j["meshes"].size()) - 1;
  }
  // Writes NAME.gltf with NAME.bin beside it (or NAME.glb with the buffer inside).
  fs::path Save(const fs::path& dir, const std::string& name, bool glb = false) {
    j["buffers"] = json::array({{{"byteLength", bin.size()}}});
    if (bin.empty()) j.erase("buffers");
    if (!glb) {
      if (!bin.empty()) j["buffers"][0]["uri"] = name + ".bin";
      WriteBytes(dir / (name + ".bin"), bin);
      WriteText(dir / (name + ".gltf"), j.dump());
      return dir / (name + ".gltf");
    }
    std::string text = j.dump();
    while (text.size() % 4) text += ' ';
    std::vector<uint8_t> b = bin;
    while (b.size() % 4) b.push_back(0);
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(static_cast<uint32_t>(12 + 8 + text.size() + 8 + b.size()));
    u32(static_cast<uint32_t>(text.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), text.begin(), text.end());
    u32(static_cast<uint32_t>(b.size()));
    u32(0x004E4942);
    out.insert(out.end(), b.begin(), b.end());
    WriteBytes(dir / (name + ".glb"), out);
    return dir / (name + ".glb");
  }
};

// The issue's fixture: two mesh nodes and a camera node. "panel" stands at
// glTF (2, 0, 0) with a green texture; "mover" (red) moves from (-2, 0, 0) to
// (-2, 1, 0) over one second and turns a quarter about glTF's Y; the camera
// sits at glTF (0, 0, 10) looking down -Z (at the origin).
Gltf IssueFixture(const std::vector<uint8_t>& png) {
  Gltf g;
  const int tex_view = [&] {
    const size_t off = g.bin.size();
    g.bin.insert(g.bin.end(), png.begin(), png.end());
    while (g.bin.size() % 4) g.bin.push_back(0);
    g.j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", png.size()}});
    return static_cast<int>(g.j["bufferViews"].size()) - 1;
  }();
  g.j["images"] = json::array({{{"name", "panel skin"}, {"bufferView", tex_view}, {"mimeType", "image/png"}}});
  g.j["textures"] = json::array({{{"source", 0}}});
  g.j["materials"] = json::array(
      {{{"name", "panel"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
       {{"name", "red"},
        {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 0.0, 0.0, 0.5}}}},
        {"alphaMode", "BLEND"},
        {"doubleSided", true},
        {"emissiveFactor", {0.1, 0.0, 0.0}}}});
  const int panel = g.Square(0), mover = g.Square(1);
  g.j["nodes"] = json::array({{{"name", "panel"}, {"mesh", panel}, {"translation", {2.0, 0.0, 0.0}}},
                              {{"name", "mover"}, {"mesh", mover}, {"translation", {-2.0, 0.0, 0.0}}},
                              {{"name", "eye"}, {"camera", 0}, {"translation", {0.0, 0.0, 10.0}}}});
  g.j["cameras"] = json::array({{{"type", "perspective"},
                                 {"perspective", {{"yfov", 0.8}, {"znear", 0.5}, {"zfar", 100.0}, {"aspectRatio", 1.3333}}}}});
  g.j["scenes"] = json::array({{{"nodes", {0, 1, 2}}}});
  g.j["scene"] = 0;
  const float s = std::sqrt(0.5f);
  const int times = g.Accessor({0, 1}, "SCALAR", 1);
  const int moves = g.Accessor({-2, 0, 0, -2, 1, 0}, "VEC3", 3);
  const int turns = g.Accessor({0, 0, 0, 1, 0, s, 0, s}, "VEC4", 4);
  g.j["animations"] = json::array({{{"samplers", json::array({{{"input", times}, {"output", moves}},
                                                               {{"input", times}, {"output", turns}}})},
                                    {"channels", json::array({{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}},
                                                              {{"sampler", 1}, {"target", {{"node", 1}, {"path", "rotation"}}}}})}}});
  return g;
}

// A cube of side 2 around the origin: eight corners, six quads, UVs, no
// normals (the importer smooths them), one material with a texture.
const char* kCubeObj = R"(mtllib cube.mtl
o cube
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl blue
f 1/1 4/4 3/3 2/2
f 5/1 6/2 7/3 8/4
f 1/1 2/2 6/3 5/4
f 2/1 3/2 7/3 6/4
f 3/1 4/2 8/3 7/4
f 4/1 1/2 5/3 8/4
)";
const char* kCubeMtl = R"(newmtl blue
Kd 0.2 0.4 1.0
Ke 0 0 0
Ns 100
d 1
map_Kd cube.png
)";

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // (x, y) from the top left.
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3]; }
};
Image LoadPng(const fs::path& p) {
  Image im;
  int n = 0;
  unsigned char* px = stbi_load(p.c_str(), &im.w, &im.h, &n, 3);
  if (px) {
    im.rgb.assign(px, px + static_cast<size_t>(im.w) * static_cast<size_t>(im.h) * 3);
    stbi_image_free(px);
  }
  return im;
}

class Import : public TempDirTest {
 protected:
  Import() : TempDirTest("qel-import") {}
  ProcessResult Tool(const std::string& tool, std::vector<std::string> args) {
    return RunHeadless(tool, std::move(args));
  }
};

bool Near(float a, float b) { return std::abs(a - b) < 1e-4f; }
#define EXPECT_VEC(v, X, Y, Z)                                                              \
  EXPECT_TRUE(Near((v).x, X) && Near((v).y, Y) && Near((v).z, Z))                            \
      << #v << " is (" << (v).x << ", " << (v).y << ", " << (v).z << "), expected (" << X << ", " << Y << ", " \
      << Z << ")"

TEST_F(Import, GltfNodesAnimationCameraMaterialsAndTexture) {
  const std::vector<uint8_t> png = Png(40, 220, 40);
  const fs::path model = IssueFixture(png).Save(dir_, "duo");
  ImportResult r = ImportModelFile(model, {});
  const _VNT_SCENE& s = r.scene;
  ASSERT_EQ(s.objectcount, 2);
  ASSERT_EQ(s.materialcount, 2);
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];

  // The static panel: its node's translation baked in, glTF +Y onto +Z, pivot
  // at the node's origin.
  const _VNT_OBJECT& panel = s.objects[0];
  EXPECT_EQ(panel.name.view(), "panel");
  ASSERT_EQ(panel.vertexcount, 4);
  ASSERT_EQ(panel.facecount, 2);
  EXPECT_VEC(panel.vertices[0], 1.0f, 0.0f, -1.0f);
  EXPECT_VEC(panel.vertices[2], 3.0f, 0.0f, 1.0f);
  EXPECT_VEC(panel.normals[0], 0.0f, -1.0f, 0.0f);
  EXPECT_VEC(panel.pivot, 2.0f, 0.0f, 0.0f);
  EXPECT_EQ(panel.poskeycount, 0);
  EXPECT_TRUE(panel.hasuv);
  EXPECT_EQ(panel.backfacecull, 1);
  EXPECT_EQ(panel.passno, 0);

  // The mover: vertices about its origin, a position track at 25 frames per
  // second, the quarter turn about glTF's Y (the engine's Z) as (w, x, y, z).
  const _VNT_OBJECT& mover = s.objects[1];
  EXPECT_VEC(mover.vertices[0], -1.0f, 0.0f, -1.0f);
  EXPECT_VEC(mover.pivot, 0.0f, 0.0f, 0.0f);
  ASSERT_EQ(mover.poskeycount, 2);
  EXPECT_EQ(mover.poskeys[0].frame, 0);
  EXPECT_EQ(mover.poskeys[1].frame, 25);
  EXPECT_VEC((_VNT_VECTOR{mover.poskeys[0].x, mover.poskeys[0].y, mover.poskeys[0].z}), -2.0f, 0.0f, 0.0f);
  EXPECT_VEC((_VNT_VECTOR{mover.poskeys[1].x, mover.poskeys[1].y, mover.poskeys[1].z}), -2.0f, 0.0f, 1.0f);
  ASSERT_EQ(mover.rotkeycount, 2);
  EXPECT_EQ(mover.rotkeys[1].frame, 25);
  const float h = std::sqrt(0.5f);
  EXPECT_TRUE(Near(mover.rotkeys[0].q0, 1) && Near(mover.rotkeys[0].q3, 0));
  EXPECT_TRUE(Near(mover.rotkeys[1].q0, h) && Near(mover.rotkeys[1].q1, 0) && Near(mover.rotkeys[1].q2, 0) &&
              Near(mover.rotkeys[1].q3, h));
  EXPECT_EQ(mover.backfacecull, 0);  // double-sided
  EXPECT_EQ(mover.passno, 1);        // blended after the opaque pass

  // Materials: texture named for the textures folder, blend state, colours.
  const _VNT_MATERIAL& tm = s.materials[panel.material];
  EXPECT_EQ(tm.textured, 1);
  EXPECT_EQ(tm.texturename.view(), "duo-panel_skin.png");
  EXPECT_EQ(tm.blend, 0);
  const _VNT_MATERIAL& red = s.materials[mover.material];
  EXPECT_EQ(red.textured, 0);
  EXPECT_EQ(red.blend, 2);
  EXPECT_EQ(red.depthtest, 1);
  EXPECT_FLOAT_EQ(red.constantalpha, 0.5f);
  EXPECT_FLOAT_EQ(red.diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(red.diffuse.g, 0.0f);
  EXPECT_FLOAT_EQ(red.ambient.r, 1.5f);  // base + emission / global ambient

  // Camera at glTF (0, 0, 10) = engine (0, -10, 0), looking along +Y; a
  // still camera has two equal keys. No light in the file: one default.
  ASSERT_EQ(s.cameraposcount, 2);
  ASSERT_EQ(s.cameratargetcount, 2);
  EXPECT_VEC((_VNT_VECTOR{s.cameraposkeys[0].x, s.cameraposkeys[0].y, s.cameraposkeys[0].z}), 0.0f, -10.0f, 0.0f);
  EXPECT_NEAR(s.cameratargetkeys[0].x, 0.0f, 1e-4f);
  EXPECT_GT(s.cameratargetkeys[0].y, -10.0f);
  EXPECT_NEAR(s.cameratargetkeys[0].z, 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(s.camerafov, 0.8f);
  EXPECT_FLOAT_EQ(s.cameranear, 0.5f);
  EXPECT_FLOAT_EQ(s.camerafar, 100.0f);
  EXPECT_EQ(s.lights[0].enabled, 1);
  EXPECT_EQ(s.lights[1].enabled, 0);

  // The image is extracted as it was.
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0].bytes, png);
}

TEST_F(Import, ImportedSceneValidatesAndRendersWhereTheCameraPutsIt) {
  IssueFixture(Png(40, 220, 40)).Save(dir_, "duo", /*glb=*/true);
  ProcessResult r = Tool("qel-scene", {"import", "duo.glb", "-o", "out/duo.vnt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "textures" / "duo-panel_skin.png")) << r.output;
  r = Tool("qel-scene", {"validate", "out/duo.vnt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  r = Tool("qel-render", {"--scene", "out/duo.vnt", "--frame", "0", "--frame", "25", "-o", "frames"});
  ASSERT_EQ(r.exit_code, 0) << r.output;

  // 10 units away with a vertical field of 0.8 rad: 4.23 units a half
  // height (300 px), 5.64 a half width (400 px). The panel covers x 1..3,
  // z -1..1: around pixel (542, 300); the mover at x -3..-1, around (258, 300).
  const Image f0 = LoadPng(dir_ / "frames" / "frame-0.png");
  const Image f25 = LoadPng(dir_ / "frames" / "frame-25.png");
  ASSERT_EQ(f0.w, 800);
  ASSERT_EQ(f25.w, 800);
  const uint8_t* panel = f0.at(542, 300);
  EXPECT_GT(panel[1], 60);  // the green texture, lit
  EXPECT_GT(panel[1], panel[0] + 30);
  const uint8_t* mover = f0.at(258, 300);
  EXPECT_GT(mover[0], 60);  // red
  EXPECT_LT(mover[1], 20);
  const uint8_t* gap = f0.at(400, 300);
  EXPECT_LT(gap[0] + gap[1] + gap[2], 10);
  // At frame 25 the mover has risen one unit (71 px): above its old top edge
  // it now shows, and the panel has not moved.
  EXPECT_LT(f0.at(258, 200)[0], 10);
  EXPECT_GT(f25.at(258, 200)[0], 60);
  EXPECT_EQ(std::memcmp(f0.at(542, 300), f25.at(542, 300), 3), 0);
}

TEST_F(Import, ObjCubeWithMaterialLibraryAndScale) {
  WriteText(dir_ / "cube.obj", kCubeObj);
  WriteText(dir_ / "cube.mtl", kCubeMtl);
  const std::vector<uint8_t> png = Png(200, 200, 255);
  WriteBytes(dir_ / "cube.png", png);
  ImportOptions opt;
  opt.scale = 2.0f;
  ImportResult r = ImportModelFile(dir_ / "cube.obj", opt);
  const _VNT_SCENE& s = r.scene;
  ASSERT_EQ(s.objectcount, 1);
  const _VNT_OBJECT& o = s.objects[0];
  EXPECT_EQ(o.name.view(), "cube");
  EXPECT_EQ(o.facecount, 12);
  for (int i = 0; i < o.vertexcount; ++i) {
    for (float c : {o.vertices[i].x, o.vertices[i].y, o.vertices[i].z}) EXPECT_FLOAT_EQ(std::abs(c), 2.0f);
    const _VNT_VECTOR& n = o.normals[i];
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    // Smoothed corner normals point away from the centre.
    EXPECT_GT(n.x * o.vertices[i].x + n.y * o.vertices[i].y + n.z * o.vertices[i].z, 0.0f);
  }
  // Every edge of a closed cube has a neighbour across it, UV seams or not.
  for (int f = 0; f < o.facecount; ++f) EXPECT_TRUE(o.neighbours[f].a >= 0 && o.neighbours[f].b >= 0 && o.neighbours[f].c >= 0);
  const _VNT_MATERIAL& m = s.materials[o.material];
  EXPECT_EQ(m.name.view(), "blue");
  EXPECT_FLOAT_EQ(m.diffuse.b, 1.0f);
  EXPECT_EQ(m.texturename.view(), "cube-cube.png");
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0].bytes, png);
  // No camera in an OBJ: one framing the cube, looking at its centre.
  ASSERT_EQ(s.cameraposcount, 2);
  EXPECT_VEC((_VNT_VECTOR{s.cameratargetkeys[0].x, s.cameratargetkeys[0].y, s.cameratargetkeys[0].z}), 0.0f, 0.0f, 0.0f);

  // Through the tool: the texture lands in --textures, the scene renders the
  // cube in the middle of the picture.
  ProcessResult p = Tool("qel-scene", {"import", "cube.obj", "-o", "cube.vnt", "--textures", "tex", "--scale", "2"});
  ASSERT_EQ(p.exit_code, 0) << p.output;
  EXPECT_EQ(ReadBytes(dir_ / "tex" / "cube-cube.png"), png);
  p = Tool("qel-render", {"--scene", "cube.vnt", "--frame", "0", "-o", "cube.png", "--textures", "tex"});
  ASSERT_EQ(p.exit_code, 0) << p.output;
  const Image f = LoadPng(dir_ / "cube.png");
  ASSERT_EQ(f.w, 800);
  EXPECT_GT(f.at(400, 300)[2], 80);
  EXPECT_LT(f.at(5, 5)[2], 5);
}

TEST_F(Import, WhatCannotBeCarriedOverIsWarnedAndTheImportSucceeds) {
  Gltf g;
  const int mesh = g.Square(-1, {{"TEXCOORD_1", g.Accessor({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2", 2)}});
  g.j["meshes"][static_cast<size_t>(mesh)]["primitives"][0]["targets"] =
      json::array({{{"POSITION", g.Accessor({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3)}}});
  g.j["nodes"] = json::array({{{"mesh", mesh}, {"skin", 0}}});
  g.j["skins"] = json::array({{{"joints", {0}}}});
  json lights = json::array();
  for (int i = 0; i < 9; ++i) {
    lights.push_back({{"type", "point"}, {"color", {1, 1, 1}}});
    g.j["nodes"].push_back({{"name", "lamp " + std::to_string(i)},
                            {"extensions", {{"KHR_lights_punctual", {{"light", i}}}}},
                            {"translation", {i, 5, 0}}});
  }
  g.j["extensionsUsed"] = {"KHR_lights_punctual"};
  g.j["extensions"] = {{"KHR_lights_punctual", {{"lights", lights}}}};
  g.j["images"] = json::array({{{"uri", "skin.webp"}}});
  g.j["textures"] = json::array({{{"source", 0}}});
  g.j["materials"] = json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
  g.j["meshes"][static_cast<size_t>(mesh)]["primitives"][0]["material"] = 0;
  WriteBytes(dir_ / "skin.webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
  g.Save(dir_, "odd");
  const ProcessResult r = Tool("qel-scene", {"import", "odd.gltf", "-o", "odd.vnt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* w : {"skins are not carried over", "morph targets are not carried over",
                        "a second UV set (TEXCOORD_1)", "more than eight lights",
                        "a format the texture loader cannot read"})
    EXPECT_NE(r.output.find(w), std::string::npos) << w << "\n" << r.output;
  EXPECT_NE(r.output.find("qel-scene: warning: odd.gltf: "), std::string::npos) << r.output;
  ImportResult in = ImportModelFile(dir_ / "odd.gltf", {});
  EXPECT_EQ(in.scene.lights[7].enabled, 1);
  EXPECT_EQ(in.scene.materials[0].textured, 0);
}

TEST_F(Import, UnreadableModelsEndWithCode5AndNameTheFile) {
  Gltf empty;
  empty.j["nodes"] = json::array({{{"name", "nothing"}}});
  empty.Save(dir_, "empty");
  Gltf wild;
  wild.Square(-1);
  wild.j["nodes"] = json::array({{{"mesh", 0}}});
  wild.j["accessors"][0]["count"] = 1000;  // positions beyond the buffer
  wild.Save(dir_, "wild");
  Gltf index;
  index.Square(-1);
  index.j["nodes"] = json::array({{{"mesh", 0}}});
  index.Save(dir_, "index");
  // Index 3 of the square's indices becomes 77 (little-endian u16 in the
  // buffer, after positions, normals and UVs: 48 + 48 + 32 bytes).
  std::vector<uint8_t> bin = ReadBytes(dir_ / "index.bin");
  bin[128 + 6] = 77;
  WriteBytes(dir_ / "index.bin", bin);
  Gltf escape;
  escape.Square(-1);
  escape.j["nodes"] = json::array({{{"mesh", 0}}});
  escape.Save(dir_, "escape");
  fs::create_directories(dir_ / "sub");
  fs::rename(dir_ / "escape.gltf", dir_ / "sub" / "escape.gltf");
  {
    json j = json::parse(ReadBytes(dir_ / "sub" / "escape.gltf"));
    j["buffers"][0]["uri"] = "../escape.bin";
    WriteText(dir_ / "sub" / "escape.gltf", j.dump());
  }
  WriteText(dir_ / "broken.gltf", "{\"asset\": ");
  WriteText(dir_ / "bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  WriteText(dir_ / "model.fbx", "x");

  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"missing.glb", "cannot open"},
      {"broken.gltf", "not a glTF 2.0 file"},
      {"empty.gltf", "holds no mesh"},
      {"wild.gltf", "its buffer view has"},
      {"index.gltf", "index 3 is 77"},
      {"sub/escape.gltf", "not a glTF 2.0 file"},
      {"bad.obj", "vertex"},
      {"model.fbx", ".gltf, .glb or .obj"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Tool("qel-scene", {"import", c.file, "-o", "x.vnt"});
    EXPECT_EQ(r.exit_code, 5) << c.file << "\n" << r.output;
    EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.file << ": " << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "x.vnt"));
  }
  EXPECT_EQ(Tool("qel-render", {"--scene", "missing.vnt", "--frame", "0", "-o", "x.png"}).exit_code, 5);
  // A usage error: --scene and --at exclude each other.
  const ProcessResult both = Tool("qel-render", {"--scene", "missing.vnt", "--frame", "0", "--at", "0", "-o", "x.png"});
  EXPECT_NE(both.exit_code, 0);
  EXPECT_NE(both.exit_code, 5);
}

}  // namespace
