#include "settings.h"

#include "GL.h"

_VNT_VECTOR ObjectOffset;
_VNT_VECTOR ObjectScale;
int32_t TriangleCount;
int32_t ObjectCount;
int32_t ParticleCount;

void Engine_init() {
  ObjectOffset = {0, 0, 0};
  ObjectScale = {1, 1, 1};
}

void ClearScreen() {
  GLCLEARCOLOR(0, 0, 0, 0);
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GLCLEAR(GL_STENCIL_BUFFER_BIT);
}
