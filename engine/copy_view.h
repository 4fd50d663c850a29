// The view a render pass hands the drawing of copies (DrawObjectCopies,
// draw_object.h): GL's projection and modelview matrices as the pass has set
// them, and the viewport, without reading them back from GL.
//
// The matrices are column by column, as glLoadMatrixf takes them, and are
// made with the arithmetic GL and GLU use for the calls they stand for (the
// same single- and double-precision steps in the same order), so that they
// hold the values GL holds.
#pragma once

#include <cstdint>

struct CopyView {
  float projection[16] = {};
  float modelview[16] = {};
  int32_t viewport[4] = {};  // x, y, width, height
};

// m = m b, as glMultMatrixf does.
void CopyViewMultiply(float m[16], const float b[16]);
// The identity, then gluPerspective(fovy, aspect, near, far) on it.
void CopyViewPerspective(float m[16], double fovy, double aspect, double near, double far);
// The identity, then gluLookAt(eye, target, up) on it.
void CopyViewLookAt(float m[16], const double eye[3], const double target[3], const double up[3]);
// glTranslatef(x, y, z) on m.
void CopyViewTranslate(float m[16], float x, float y, float z);
// glRotatef(degrees, ...) about the X (axis 0), Y (1) or Z (2) axis on m.
void CopyViewRotate(float m[16], float degrees, int axis);
