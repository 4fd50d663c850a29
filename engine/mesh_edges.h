// Corners and edge neighbours of triangles.
//
// A face (a, b, c) has three edges: edge e joins corner e to corner
// (e + 1) mod 3, corners counted a, b, c. The neighbour record of a face is a
// _VNT_FACE too: its a, b, c hold the face across edges 0, 1, 2, or -1 where
// there is none. The neighbour search of the scene preparation and the
// shadow-volume pass both go through these accessors, so the numbering of
// corners and edges lives in one place.
#pragma once

#include "vnt_types.h"

#include <cstdint>

// Corner e (taken modulo 3, e not negative) of a face of `faces` or
// `origfaces`.
inline int32_t FaceCorner(const _VNT_FACE& face, int32_t e) {
  switch (e % 3) {
    case 0: return face.a;
    case 1: return face.b;
    default: return face.c;
  }
}

// The face across edge e of the face whose neighbour record is `n`.
inline int32_t FaceNeighbour(const _VNT_FACE& n, int32_t e) { return FaceCorner(n, e); }

// Stores `face` as the neighbour across edge e.
inline void SetFaceNeighbour(_VNT_FACE& n, int32_t e, int32_t face) {
  switch (e % 3) {
    case 0: n.a = face; break;
    case 1: n.b = face; break;
    default: n.c = face; break;
  }
}
