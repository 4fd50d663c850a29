// Fixtures of the viewer's tests: a Wavefront OBJ model of two cubes, "left"
// (material red) and "right" (material green), 2 x `size` wide each, centred
// at x = -1.5 and +1.5 times `size`, with its .mtl beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

inline std::filesystem::path WriteTwoCubes(const std::filesystem::path& dir, double size = 1.0,
                                           const std::string& name = "cubes") {
  std::ofstream(dir / (name + ".mtl")) << "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n";
  std::ofstream obj(dir / (name + ".obj"));
  obj << "mtllib " << name << ".mtl\n";
  const char* names[2] = {"left", "right"};
  const char* mats[2] = {"red", "green"};
  for (int c = 0; c < 2; ++c) {
    const double cx = (c == 0 ? -1.5 : 1.5) * size;
    for (int k = 0; k < 8; ++k) {
      const double x = ((k == 1 || k == 2 || k == 5 || k == 6) ? 1 : -1) * size + cx;
      const double y = ((k == 2 || k == 3 || k == 6 || k == 7) ? 1 : -1) * size;
      const double z = (k >= 4 ? 1 : -1) * size;
      obj << "v " << x << ' ' << y << ' ' << z << '\n';
    }
    obj << "o " << names[c] << "\nusemtl " << mats[c] << '\n';
    const int b = c * 8;
    const int quads[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {4, 8, 7, 3}, {1, 5, 8, 4}, {2, 3, 7, 6}};
    for (const auto& q : quads) obj << "f " << q[0] + b << ' ' << q[1] + b << ' ' << q[2] + b << ' ' << q[3] + b << '\n';
  }
  return dir / (name + ".obj");
}

// A glTF 2.0 model (NAME.gltf with NAME.bin) of one slab, 4 wide, 1 deep and
// 2 high in glTF's axes (Y up), whose one animation channel (`path`:
// "rotation", 4 values a key, or "scale", 3) runs from the first key's values
// at 0 s to the second's at 1 s.
inline std::filesystem::path WriteAnimatedSlab(const std::filesystem::path& dir, const std::string& name,
                                               const std::string& path, std::initializer_list<float> keys) {
  std::string bin;
  auto floats = [&](std::initializer_list<float> v) {
    for (float f : v) bin.append(reinterpret_cast<const char*>(&f), sizeof f);
  };
  // 8 corners (96 bytes), 36 indices (72 bytes), 2 times (8), the values.
  for (int k = 0; k < 8; ++k) floats({(k & 1) ? 2.0f : -2.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 0.5f : -0.5f});
  const uint16_t tris[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                             2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  bin.append(reinterpret_cast<const char*>(tris), sizeof tris);
  floats({0.0f, 1.0f});
  floats(keys);
  const size_t values = keys.size() * sizeof(float);
  std::ofstream(dir / (name + ".bin"), std::ios::binary) << bin;
  std::ofstream(dir / (name + ".gltf")) << R"({"asset":{"version":"2.0"},
 "buffers":[{"uri":")" << name << R"(.bin","byteLength":)" << 176 + values << R"(}],
 "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":72},
                {"buffer":0,"byteOffset":168,"byteLength":8},{"buffer":0,"byteOffset":176,"byteLength":)"
                                        << values << R"(}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[-2,-1,-0.5],"max":[2,1,0.5]},
              {"bufferView":1,"componentType":5123,"count":36,"type":"SCALAR"},
              {"bufferView":2,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
              {"bufferView":3,"componentType":5126,"count":2,"type":")"
                                        << (path == "rotation" ? "VEC4" : "VEC3") << R"("}],
 "materials":[{"name":"slab","pbrMetallicRoughness":{"baseColorFactor":[0.9,0.2,0.1,1]}}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],
 "nodes":[{"name":"slab","mesh":0}],
 "scenes":[{"nodes":[0]}],"scene":0,
 "animations":[{"samplers":[{"input":2,"output":3}],
                "channels":[{"sampler":0,"target":{"node":0,"path":")"
                                        << path << R"("}}]}]})";
  return dir / (name + ".gltf");
}

// The slab turning a quarter about the vertical: seen from the front it is
// wide at the start and narrow at the end.
inline std::filesystem::path WriteTurningSlab(const std::filesystem::path& dir, const std::string& name = "slab") {
  return WriteAnimatedSlab(dir, name, "rotation", {0, 0, 0, 1, 0, 0.70710678f, 0, 0.70710678f});
}

// The slab growing to twice its size, and three times its height.
inline std::filesystem::path WriteGrowingSlab(const std::filesystem::path& dir, const std::string& name = "grows") {
  return WriteAnimatedSlab(dir, name, "scale", {1, 1, 1, 2, 3, 2});
}
