// Helpers of the render tests: the frame set-up, pixel positions and colour
// channels, pictures on request. Scenes come from render_scene_builder.h.
//
// The standard view: camera at (10, 0, 0) looking at the origin, field of view
// 90 degrees, so that at x = 0 the world point (x, y, z) lands on pixel
// (400 + 30 y, 300 + 30 z) of the 800 x 600 frame (TestPixelX/Y).
#pragma once

#include "GL.h"
#include "render.h"
#include "render_scene_builder.h"
#include "scene.h"
#include "settings.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <numbers>
#include <string>
#include <vector>

inline int TestPixelX(float y) { return static_cast<int>(std::lround(400 + 30 * y)); }
inline int TestPixelY(float z) { return static_cast<int>(std::lround(300 + 30 * z)); }

inline uint8_t Red(uint32_t rgba) { return rgba & 0xff; }
inline uint8_t Green(uint32_t rgba) { return (rgba >> 8) & 0xff; }
inline uint8_t Blue(uint32_t rgba) { return (rgba >> 16) & 0xff; }

// A w x h texture of `px` (bytes in `format`, GL_RGB or GL_RGBA, rows from
// the bottom), filtered with `filter` (GL_NEAREST or GL_LINEAR); left bound.
inline GLuint TestTexture(int w, int h, GLenum format, const uint8_t* px, GLint filter) {
  GLuint t = 0;
  GLGENTEXTURES(1, &t);
  GLBINDTEXTURE(GL_TEXTURE_2D, t);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  GLTEXIMAGE2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, px);
  return t;
}

// GL context, engine defaults, a cleared frame with the standard state the
// show's frame starts with.
inline void TestFrameStart() {
  TestGLContext();
  Engine_init();
  GLVIEWPORT(0, 0, 800, 600);
  GLDISABLE(GL_STENCIL_TEST);
  GLDISABLE(GL_CLIP_PLANE0);
  GLDISABLE(GL_ALPHA_TEST);
  GLDISABLE(GL_BLEND);
  GLDISABLE(GL_FOG);
  GLDISABLE(GL_CULL_FACE);
  GLDISABLE(GL_TEXTURE_2D);
  GLDEPTHFUNC(GL_LEQUAL);
  GLDEPTHMASK(GL_TRUE);
  GLCOLORMASK(1, 1, 1, 1);
  GLCLEARDEPTH(1.0);
  ClearScreen();
}

// Writes the frame buffer to <folder>/<name>.png (rows top to bottom) when
// the environment variable QEL_RENDER_PNG names a folder; for looking at the
// test scenes.
inline void TestWritePng(const std::string& name) {
  const char* folder = std::getenv("QEL_RENDER_PNG");
  if (!folder || !*folder) return;
  std::vector<unsigned char> px(800 * 600 * 4), rgb(800 * 600 * 3);
  GLFINISH();
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  for (size_t y = 0; y < 600; ++y)
    for (size_t x = 0; x < 800; ++x)
      for (size_t c = 0; c < 3; ++c) rgb[(y * 800 + x) * 3 + c] = px[((599 - y) * 800 + x) * 4 + c];
  const std::string path = std::string(folder) + "/" + name + ".png";
  stbi_write_png(path.c_str(), 800, 600, 3, rgb.data(), 800 * 3);
}
