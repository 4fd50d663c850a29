// Vector helpers. See vector.h.
#include "vector.h"

#include <algorithm>
#include <cmath>

namespace {
// Working copy in double: products and sums of float components neither overflow nor lose small
// terms as they would in float.
struct VecD {
  double x, y, z;
};
VecD widen(const _VNT_VECTOR& v) { return {double(v.x), double(v.y), double(v.z)}; }
_VNT_VECTOR narrow(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
}  // namespace

void VecZero(_VNT_VECTOR& v) { v = {0.0f, 0.0f, 0.0f}; }

void VecAdd(const _VNT_VECTOR& a, const _VNT_VECTOR& b, _VNT_VECTOR& out) {
  const VecD p = widen(a), q = widen(b);
  out = narrow(p.x + q.x, p.y + q.y, p.z + q.z);
}

void VecSub(const _VNT_VECTOR& a, const _VNT_VECTOR& b, _VNT_VECTOR& out) {
  const VecD p = widen(a), q = widen(b);
  out = narrow(p.x - q.x, p.y - q.y, p.z - q.z);
}

void VecScale(const _VNT_VECTOR& a, _VNT_VECTOR& out, float s) {
  const VecD p = widen(a);
  const double k = static_cast<double>(s);
  out = narrow(p.x * k, p.y * k, p.z * k);
}

void VecCross(const _VNT_VECTOR& a, const _VNT_VECTOR& b, _VNT_VECTOR& out) {
  const VecD p = widen(a), q = widen(b);
  out = narrow(p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x);
}

// A component of 1e20 squares to 1e40, beyond float but not double, so the length still comes out
// right.
float VecLength(const _VNT_VECTOR& v) {
  const VecD p = widen(v);
  return static_cast<float>(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
}

// Divides by the length after its rounding to float: (3, 0, 4) has length 5 and gives (0.6, 0,
// 0.8).
void VecNormalize(const _VNT_VECTOR& a, _VNT_VECTOR& out) {
  const float len = VecLength(a);
  if (len == 0.0f) {
    VecZero(out);
    return;
  }
  const VecD p = widen(a);
  const double l = static_cast<double>(len);
  out = narrow(p.x / l, p.y / l, p.z / l);
}

void VecBox::Add(const _VNT_VECTOR& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
  if (!any) {
    // The first point replaces the zero corners; merging with them would pull the origin into
    // every box.
    lo = hi = p;
    any = true;
    return;
  }
  lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

void VecBoxAddTrack(VecBox& box, std::span<const _VNT_VECTOR> vertices, std::span<const _VNT_KEYVECTOR> poskeys) {
  VecBox own;
  for (const _VNT_VECTOR& v : vertices) own.Add(v);
  // Without a finite vertex the corners are still zero, and adding them would wrongly put the
  // origin into the box.
  if (!own.any) return;
  if (poskeys.empty()) {
    box.Add(own.lo);
    box.Add(own.hi);
    return;
  }
  // A shift moves the box along with its vertices, so two corners per key are enough. Vertices
  // spanning x 0 to 2 with keys at x 10 and -3 cover -3 to 12. The unshifted place is not added.
  for (const _VNT_KEYVECTOR& k : poskeys) {
    box.Add({own.lo.x + k.x, own.lo.y + k.y, own.lo.z + k.z});
    box.Add({own.hi.x + k.x, own.hi.y + k.y, own.hi.z + k.z});
  }
}
