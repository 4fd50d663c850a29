// Vector helpers. See vector.h.
#include "vector.h"

#include <cmath>

namespace {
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

float VecLength(const _VNT_VECTOR& v) {
  const VecD p = widen(v);
  return static_cast<float>(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
}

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
