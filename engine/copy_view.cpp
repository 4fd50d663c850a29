// The copies' view record. See copy_view.h.
#include "copy_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

void identity(float m[16]) {
  std::fill_n(m, 16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// GLU's vector steps, in single precision.
void normalize(float v[3]) {
  // The squares are summed in float and only the root is taken in double, so the rounding follows
  // GLU's.
  const auto r = static_cast<float>(std::sqrt(static_cast<double>(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
  // A zero vector stays zero instead of becoming NaN.
  if (r == 0.0f) return;
  v[0] /= r;
  v[1] /= r;
  v[2] /= r;
}

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

void CopyViewMultiply(float m[16], const float b[16]) {
  float a[16];
  // The product overwrites m while its old values are still needed, hence the copy; b is read in
  // place and must not overlap m.
  std::copy(m, m + 16, a);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      m[4 * j + i] = a[i] * b[4 * j] + a[4 + i] * b[4 * j + 1] + a[8 + i] * b[4 * j + 2] + a[12 + i] * b[4 * j + 3];
}

void CopyViewPerspective(float m[16], double fovy, double aspect, double near, double far) {
  identity(m);
  // Half the full angle, in radians: fovy 90 gives pi/4 and a cotangent of 1.
  const double radians = fovy / 2 * std::numbers::pi / 180;
  const double depth = far - near, sine = std::sin(radians);
  // A degenerate view volume leaves m as the identity.
  if (depth == 0 || sine == 0 || aspect == 0) return;
  const double cotangent = std::cos(radians) / sine;
  float p[16] = {};
  p[0] = static_cast<float>(cotangent / aspect);
  p[5] = static_cast<float>(cotangent);
  p[10] = static_cast<float>(-(far + near) / depth);
  p[11] = -1.0f;
  p[14] = static_cast<float>(-2 * near * far / depth);
  CopyViewMultiply(m, p);
}

void CopyViewLookAt(float m[16], const double eye[3], const double target[3], const double up[3]) {
  identity(m);
  float forward[3], side[3], u[3];
  for (int i = 0; i < 3; ++i) {
    forward[i] = static_cast<float>(target[i] - eye[i]);
    u[i] = static_cast<float>(up[i]);
  }
  normalize(forward);
  cross(forward, u, side);
  normalize(side);
  // The given up need not be perpendicular to the view direction; this one is, and has unit length
  // because side and forward do.
  cross(side, forward, u);
  float r[16];
  identity(r);
  for (int i = 0; i < 3; ++i) {
    // The axes fill the rows, which turns world directions into eye directions, with the view
    // along negative Z.
    r[4 * i] = side[i];
    r[4 * i + 1] = u[i];
    r[4 * i + 2] = -forward[i];
  }
  CopyViewMultiply(m, r);
  CopyViewTranslate(m, static_cast<float>(-eye[0]), static_cast<float>(-eye[1]), static_cast<float>(-eye[2]));
}

void CopyViewTranslate(float m[16], float x, float y, float z) {
  // Only the fourth column changes, and each row reads its old value before writing it, so no copy
  // is needed.
  for (int i = 0; i < 4; ++i) m[12 + i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

void CopyViewRotate(float m[16], float degrees, int axis) {
  if (degrees == 0.0f || axis < 0 || axis > 2) return;
  // GL's single-precision sine and cosine of the angle in radians.
  const auto radians = static_cast<float>(static_cast<double>(degrees) * std::numbers::pi / 180.0);
  const float s = std::sin(radians), c = std::cos(radians);
  // The two axes turned, p towards q.
  const int p = (axis + 1) % 3, q = (axis + 2) % 3;
  float r[16];
  identity(r);
  // For axis 2, p is 0 and q is 1: r[0] and r[5] get c, r[4] gets -s and r[1] gets s.
  r[5 * p] = c;
  r[5 * q] = c;
  r[4 * q + p] = -s;
  r[4 * p + q] = s;
  CopyViewMultiply(m, r);
}
