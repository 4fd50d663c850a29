// Vector helpers: the few operations on _VNT_VECTOR that the scene
// preparation (face normals) and the particle system need, and the bounding
// box that the importer and the viewer frame a scene with.
//
// Every operation takes its inputs by reference and writes a separate result
// parameter; all inputs are read before the result is written, so the result
// may be the same variable as an input (VecSub(a, b, a) is fine). Components
// are computed in double precision and rounded to float when stored.
#pragma once

#include "vnt_types.h"

#include <span>

void VecZero(_VNT_VECTOR& v);
void VecAdd(const _VNT_VECTOR& a, const _VNT_VECTOR& b, _VNT_VECTOR& out);
void VecSub(const _VNT_VECTOR& a, const _VNT_VECTOR& b, _VNT_VECTOR& out);
void VecScale(const _VNT_VECTOR& a, _VNT_VECTOR& out, float s);
void VecCross(const _VNT_VECTOR& a, const _VNT_VECTOR& b, _VNT_VECTOR& out);
float VecLength(const _VNT_VECTOR& v);
// out = a / |a|; the zero vector when the (float) length is exactly 0.
void VecNormalize(const _VNT_VECTOR& a, _VNT_VECTOR& out);

// An axis-aligned box grown point by point, in float; a point that is not
// finite is left out. Empty (`any` false) until the first point.
struct VecBox {
  _VNT_VECTOR lo{0, 0, 0}, hi{0, 0, 0};
  bool any = false;
  void Add(const _VNT_VECTOR& p);
};

// Everything an object covers over its position track: the box of its
// vertices moved to each key's position (left where it is without keys),
// added to `box`. No vertices add nothing.
void VecBoxAddTrack(VecBox& box, std::span<const _VNT_VECTOR> vertices, std::span<const _VNT_KEYVECTOR> poskeys);
