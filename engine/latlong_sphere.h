// Latitude-longitude spheres: the mesh, and whether an object is one.
//
// A latitude-longitude sphere has `stacks` + 1 rings of `slices` + 1
// vertices from the +Z pole (ring 0) to the -Z pole, vertex (i, j) at
//   centre + radius (sin phi cos theta, sin phi sin theta, cos phi),
//   phi = pi i / stacks, theta = 2 pi j / slices,
// its normal the same unit direction times `normal_length`, its texture
// coordinate (utile j / slices, vtile i / stacks); two triangles per cell of
// the grid, (i, j) (i + 1, j) (i + 1, j + 1) and (i, j) (i + 1, j + 1) (i, j + 1),
// without the first one in the last ring and the second one in the first
// (those would be degenerate at the poles). BuildLatLongSphere makes that
// mesh; FindLatLongSphere tells whether an object's mesh is one. Such a mesh
// is closed and convex, its triangles wound counter-clockwise seen from
// outside: every point within LatLongInnerRadius of the centre lies inside
// it, and all of it within the radius.
#pragma once

#include "vnt_types.h"

#include <cstdint>
#include <vector>

struct LatLongSphere {
  _VNT_VECTOR centre;
  float radius = 0, normal_length = 0, utile = 0, vtile = 0;
  int32_t slices = 0, stacks = 0;
};

struct SphereMesh {
  std::vector<_VNT_VECTOR> vertices, normals;
  std::vector<_VNT_TEXTCOORD> uvs;
  std::vector<_VNT_FACE> faces;
};

void BuildLatLongSphere(const LatLongSphere& s, SphereMesh& out);

// True when the object's vertices, normals, texture coordinates (when it has
// them) and faces are those BuildLatLongSphere makes for some sphere (up to
// single-precision rounding of the positions, normals and coordinates; the
// faces exactly), which is then stored in `s`.
bool FindLatLongSphere(const _VNT_OBJECT& o, LatLongSphere& s);

// The radius of the largest ball about the centre inside the mesh: the
// smallest distance from the centre to the plane of one of its triangles.
float LatLongInnerRadius(const LatLongSphere& s);
