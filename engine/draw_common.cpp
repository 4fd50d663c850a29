// Drawing steps shared across the render paths. See draw_common.h.
#include "draw_common.h"

#include "GL.h"

#include <cmath>

// Sets the fixed-function GL state for blending and matrices, and builds and emits sprites in
// immediate mode, with the axes computed from a vector feeding the quad's corners.
void DrawBlendMode(int32_t blend) {
  switch (blend) {
    case 0: GLDISABLE(GL_BLEND); break;
    case 1: GLENABLE(GL_BLEND); GLBLENDFUNC(GL_ONE, GL_ONE); break;
    case 2: GLENABLE(GL_BLEND); GLBLENDFUNC(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 3: GLENABLE(GL_BLEND); GLBLENDFUNC(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA); break;
    case 4: GLENABLE(GL_BLEND); GLBLENDFUNC(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR); break;
    // An unlisted value leaves the current blend state as it was.
    default: break;
  }
}

void DrawResetMatrices() {
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  // Projection comes last and stays the current matrix mode on return.
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
}

DrawSpriteAxes DrawSpriteAxesFor(const _VNT_VECTOR& v) {
  const float h2 = v.x * v.x + v.z * v.z;
  const float h = std::sqrt(h2);
  // Perpendicular to v and to the horizontal axis; v = (3, 0, 4) gives h = 5, right (-0.8, 0,
  // 0.6), up (0, 1, 0). A vertical v makes h and n zero.
  const _VNT_VECTOR w = {-v.x * v.y, h2, -v.z * v.y};
  const float n = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  return {{-v.z / h, 0.0f, v.x / h}, {w.x / n, w.y / n, w.z / n}, h, n};
}

void DrawSpriteQuad(const _VNT_VECTOR& c, float s, const _VNT_VECTOR& right, const _VNT_VECTOR& up) {
  const _VNT_VECTOR& r = right;
  const _VNT_VECTOR& u = up;
  // Corners lie on the axes, so s is half the diagonal; both triangles share the up diagonal.
  GLBEGIN(GL_TRIANGLE_STRIP);
  GLTEXCOORD2F(0, 0);
  GLVERTEX3F(c.x - s * r.x, c.y - s * r.y, c.z - s * r.z);
  GLTEXCOORD2F(1, 0);
  GLVERTEX3F(c.x - s * u.x, c.y - s * u.y, c.z - s * u.z);
  GLTEXCOORD2F(0, 1);
  GLVERTEX3F(c.x + s * u.x, c.y + s * u.y, c.z + s * u.z);
  GLTEXCOORD2F(1, 1);
  GLVERTEX3F(c.x + s * r.x, c.y + s * r.y, c.z + s * r.z);
  GLEND();
}
