// The marble's mesh as the content generator builds it (ForgeEllipsoid with
// equal radii), as a test mesh: `stacks` + 1 rings of `slices` + 1 vertices
// from the +Z pole (ring 0) to the -Z pole, vertex (i, j) at
//   centre + radius (sin phi cos theta, sin phi sin theta, cos phi),
//   phi = pi i / stacks, theta = 2 pi j / slices,
// its normal the same unit direction times `normal_length`, its texture
// coordinate (utile j / slices, vtile i / stacks); two triangles per cell of
// the grid, (i, j) (i + 1, j) (i + 1, j + 1) and (i, j) (i + 1, j + 1) (i, j + 1),
// without the first one in the last ring and the second one in the first
// (those would be degenerate at the poles).
#pragma once

#include "render_scene_builder.h"

#include <cmath>
#include <cstdint>
#include <numbers>

struct LatLongSphere {
  _VNT_VECTOR centre;
  float radius = 0, normal_length = 0, utile = 0, vtile = 0;
  int32_t slices = 0, stacks = 0;
};

inline TestMesh TestLatLongSphere(const LatLongSphere& s) {
  TestMesh m;
  constexpr float pi = std::numbers::pi_v<float>;
  for (int32_t i = 0; i <= s.stacks; ++i) {
    const float phi = pi * static_cast<float>(i) / static_cast<float>(s.stacks);
    for (int32_t j = 0; j <= s.slices; ++j) {
      const float theta = 2.0f * pi * static_cast<float>(j) / static_cast<float>(s.slices);
      const _VNT_VECTOR unit = {std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
      m.vertices.push_back(
          {s.centre.x + s.radius * unit.x, s.centre.y + s.radius * unit.y, s.centre.z + s.radius * unit.z});
      m.normals.push_back({unit.x * s.normal_length, unit.y * s.normal_length, unit.z * s.normal_length});
      m.uvs.push_back({s.utile * static_cast<float>(j) / static_cast<float>(s.slices),
                       s.vtile * static_cast<float>(i) / static_cast<float>(s.stacks)});
    }
  }
  auto at = [&](int32_t i, int32_t j) { return i * (s.slices + 1) + j; };
  for (int32_t i = 0; i < s.stacks; ++i)
    for (int32_t j = 0; j < s.slices; ++j) {
      const int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (i != s.stacks - 1) m.faces.push_back({a, b, c});
      if (i != 0) m.faces.push_back({a, c, d});
    }
  return m;
}
