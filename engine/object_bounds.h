// The bounds of an object's mesh (_VNT_BOUNDS, vnt_types.h), which the scene's
// preparation keeps with every object (PrepareScene, scene.h).
//
// The centre is the middle of the vertices' bounding box and the outer radius
// the largest distance from it to a vertex. The inner radius is greater than
// 0 only when the mesh is closed (every edge of a triangle, its vertices
// taken as one where they lie within a hundred-thousandth of the outer radius
// of each other, is met once the other way round by another triangle) and
// convex (no vertex lies outside the plane of a triangle, counter-clockwise
// seen from outside, by more than that), and the centre lies inside every
// triangle's plane: it is then the smallest distance from the centre to one
// of those planes, so that every point within it of the centre lies inside
// the mesh. Meshes of more than kBoundsMostChecks vertex-and-face pairs are
// not checked and get no inner radius.
#pragma once

#include "vnt_types.h"

#include <cstdint>

inline constexpr uint64_t kBoundsMostChecks = uint64_t{1} << 24;

// The bounds of the object's vertices and faces; all zero when it has none
// or a face points outside its vertices.
_VNT_BOUNDS ObjectBounds(const _VNT_OBJECT& o);
