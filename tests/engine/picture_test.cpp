// The picture's size and its targets in a real GL context: a new size makes
// every listed target again at that size under the same name, with the
// bindings left as they were; the frame-buffer copies follow it; sizes out
// of range change nothing; deleted targets are no longer touched.
#include "GL.h"
#include "framebuffer.h"
#include "picture.h"
#include "settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Size {
  GLint w, h;
  bool operator==(const Size&) const = default;
};

Size texture_size(GLuint texture) {
  GLint bound = 0;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &bound);
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  Size s{-1, -1};
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.w);
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.h);
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return s;
}

Size renderbuffer_size(GLuint renderbuffer) {
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, renderbuffer);
  Size s{-1, -1};
  GLGETRENDERBUFFERPARAMETERIV(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &s.w);
  GLGETRENDERBUFFERPARAMETERIV(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &s.h);
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, 0);
  return s;
}

class Picture_ : public ::testing::Test {
 protected:
  void SetUp() override {
    TestGLContext();
    Engine_init();
    ResetPictureTargets();
  }
  void TearDown() override {
    SetPictureSize(PICTURE_DEFAULT_WIDTH, PICTURE_DEFAULT_HEIGHT);
    ResetPictureTargets();
  }
};

TEST_F(Picture_, ANewSizeMakesEveryTargetAgainUnderItsName) {
  EXPECT_EQ(PictureWidth(), 800);
  EXPECT_EQ(PictureHeight(), 600);
  EXPECT_EQ(PictureBytes(), 800 * 600 * 4);
  const uint32_t native = MakePictureTexture(GL_NEAREST);
  const uint32_t depth = MakePictureDepthStencil();
  CreateFrameBufferTexture(0);
  const uint32_t copy = FrameBufferTextures[0];
  for (uint32_t t : {native, copy}) EXPECT_EQ(texture_size(t), (Size{800, 600}));
  EXPECT_EQ(renderbuffer_size(depth), (Size{800, 600}));

  GLuint other = 0;
  GLGENTEXTURES(1, &other);
  GLBINDTEXTURE(GL_TEXTURE_2D, other);
  const uint64_t generation = PictureGeneration();
  SetPictureSize(1024, 768);
  EXPECT_EQ(PictureGeneration(), generation + 1);
  EXPECT_EQ(PictureBytes(), 1024 * 768 * 4);
  GLint bound = 0;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), other);
  for (uint32_t t : {native, copy}) EXPECT_EQ(texture_size(t), (Size{1024, 768}));
  EXPECT_EQ(FrameBufferTextures[0], copy);
  EXPECT_EQ(renderbuffer_size(depth), (Size{1024, 768}));

  // The copy of the colour buffer takes the picture's new size.
  TestScreen2D();
  CopyFrameBuffer(0);
  EXPECT_EQ(texture_size(copy), (Size{1024, 768}));

  // Sizes out of range, and the present one, change nothing.
  for (const Size s : {Size{0, 768}, Size{1024, -1}, Size{16385, 768}, Size{1024, 768}}) {
    SetPictureSize(s.w, s.h);
    EXPECT_EQ(PictureWidth(), 1024);
    EXPECT_EQ(PictureHeight(), 768);
    EXPECT_EQ(PictureGeneration(), generation + 1);
  }

  // A deleted target is off the list: a new size leaves its name alone.
  DeletePictureTexture(native);
  DeletePictureRenderbuffer(depth);
  SetPictureSize(800, 600);
  EXPECT_FALSE(GLISTEXTURE(native));
  EXPECT_EQ(texture_size(copy), (Size{800, 600}));
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
  GLDELETETEXTURES(1, &other);
}

// Sizes in pixels of the 800 x 600 picture follow the picture's height.
TEST_F(Picture_, LengthsInPixelsFollowTheHeight) {
  struct Case {
    int w, h;
    float scale;
    int glow, depth;  // PicturePixels(8), PicturePixels(512)
  } cases[] = {{800, 600, 1.0f, 8, 512}, {1600, 1200, 2.0f, 16, 1024}, {320, 240, 0.4f, 3, 205},
               {1440, 1080, 1.8f, 14, 922}};
  for (const Case& c : cases) {
    SetPictureSize(c.w, c.h);
    EXPECT_FLOAT_EQ(PictureScale(), c.scale) << c.h;
    EXPECT_EQ(PicturePixels(8), c.glow) << c.h;
    EXPECT_EQ(PicturePixels(512), c.depth) << c.h;
    EXPECT_GE(PicturePixels(1), 1) << c.h;
    EXPECT_EQ(PicturePixels(0), 0) << c.h;
  }
}

TEST(PictureSize, OnlyEven4To3SizesFrom320x240To7680x5760Parse) {
  struct Case {
    const char* text;
    int w, h;  // 0: refused
  } cases[] = {{"800x600", 800, 600},   {"320x240", 320, 240},  {"7680x5760", 7680, 5760}, {"1440X1080", 1440, 1080},
               {"1024x768", 1024, 768}, {"0x0", 0, 0},          {"801x600", 0, 0},         {"802x600", 0, 0},
               {"99999x3", 0, 0},       {"316x237", 0, 0},      {"7682x5762", 0, 0},       {"x600", 0, 0},
               {"800x", 0, 0},          {"800x600x", 0, 0},     {" 800x600", 0, 0},        {"+800x600", 0, 0},
               {"0800x0600", 800, 600}, {"9999999999x3", 0, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    int w = -1, h = -1;
    const bool ok = ParsePictureSize(c.text, &w, &h);
    EXPECT_EQ(ok, c.w != 0) << c.text;
    if (ok) {
      EXPECT_EQ(w, c.w) << c.text;
      EXPECT_EQ(h, c.h) << c.text;
    }
    EXPECT_EQ(PictureSizeValid(c.w, c.h), c.w != 0) << c.text;
  }
}

TEST_F(Picture_, TheDriverTakesTheLargestSizeAndNamesItsLimitsBeyond) {
  EXPECT_EQ(PictureSizeBeyondDriver(7680, 5760), "");
  const std::string beyond = PictureSizeBeyondDriver(40000, 30000);
  EXPECT_NE(beyond.find("the picture of 40000 x 30000 is beyond the GL driver's limits (textures up to "),
            std::string::npos)
      << beyond;
}

}  // namespace
