// Fixtures of the viewer's tests: a Wavefront OBJ model of two cubes, "left"
// (material red) and "right" (material green), 2 x `size` wide each, centred
// at x = -1.5 and +1.5 times `size`, with its .mtl beside it.
#pragma once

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
