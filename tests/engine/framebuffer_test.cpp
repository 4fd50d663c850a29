// Frame-buffer copy and glow textures in a real GL context: creation, what a
// copy carries from the screen into the texture, and the glow square.
#include "Base.h"
#include "GL.h"
#include "framebuffer.h"
#include "settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads level 0 of whichever texture is bound, so callers bind first. The -1 remains if the query
// writes nothing, and no expected value equals it.
GLint LevelParam(GLenum pname) {
  GLint v = -1;
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, 0, pname, &v);
  return v;
}

GLint TexParam(GLenum pname) {
  GLint v = -1;
  GLGETTEXPARAMETERIV(GL_TEXTURE_2D, pname, &v);
  return v;
}

GLint Bound() {
  GLint v = -1;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &v);
  return v;
}

// Corners are in -1..1 across the screen, as set up by TestScreen2D. Texturing goes off first
// because the copy functions leave it enabled, and the bound texture would then tint the fill.
void FillRect(float x0, float y0, float x1, float y1, float r, float g, float b) {
  GLDISABLE(GL_TEXTURE_2D);
  GLCOLOR4F(r, g, b, 1);
  GLBEGIN(GL_QUADS);
  GLVERTEX2F(x0, y0);
  GLVERTEX2F(x1, y0);
  GLVERTEX2F(x1, y1);
  GLVERTEX2F(x0, y1);
  GLEND();
}

// Draws `texture` over the whole screen, texture row 0 at the bottom.
void DrawTextureFullScreen(uint32_t texture) {
  GLENABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  // With GL_REPLACE the texel alone decides the pixel, so a read-back gives the texture's content
  // unchanged.
  GLTEXENVI(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  GLCOLOR4F(1, 1, 1, 1);
  TestDrawFullScreenQuad();
}

// Drops the alpha byte. Red is the lowest byte, so 0x0000ff is red and 0xff0000 is blue.
uint32_t Rgb(uint32_t pixel) { return pixel & 0xffffffu; }

std::vector<std::string> g_labels;
SYS_MemGet_t g_real_memget = nullptr;
// Records "size:label" and passes the request on, so allocation still works. g_real_memget must
// hold the real function before SYS_MemGet points here.
void* rec_memget(int32_t size, const char* label) {
  g_labels.push_back(std::to_string(size) + ":" + label);
  return g_real_memget(size, label);
}

class FrameBuffer_ : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestGLContext();
    Engine_init();
    // Creation happens once, as in the show; the labels of its blocks are
    // recorded on the way.
    g_real_memget = SYS_MemGet;
    SYS_MemGet = rec_memget;
    // The creation test reads the labels recorded here and the glow test clears them, so the
    // creation test has to run first.
    CreateFrameBufferTextures();
    SYS_MemGet = g_real_memget;
  }
  void SetUp() override { TestScreen2D(); }
};

TEST_F(FrameBuffer_, CreationMakesEightZeroFilledScreenSizedTextures) {
  // 800 x 600 pixels of 4 bytes are 1920000 bytes; a single entry means one block serves all eight
  // textures.
  EXPECT_EQ(g_labels, std::vector<std::string>{"1920000: temporary texture data for framebuffer "});
  EXPECT_EQ(SYS_MemLiveBytes(" temporary texture data for framebuffer "), 0) << "the block is given back";
  // The set drops duplicates, so a size of 8 proves that the names are distinct.
  std::set<uint32_t> names(std::begin(FrameBufferTextures), std::end(FrameBufferTextures));
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(names.count(0), 0u);
  EXPECT_TRUE(GLISENABLED(GL_TEXTURE_2D));
  EXPECT_EQ(Bound(), static_cast<GLint>(FrameBufferTextures[7]));

  // Filled with a non-zero byte so that a read-back that writes nothing cannot pass as a
  // zero-filled texture.
  std::vector<uint8_t> pixels(800 * 600 * 4, 0xab);
  for (uint32_t texture : FrameBufferTextures) {
    GLBINDTEXTURE(GL_TEXTURE_2D, texture);
    EXPECT_EQ(LevelParam(GL_TEXTURE_WIDTH), 800);
    EXPECT_EQ(LevelParam(GL_TEXTURE_HEIGHT), 600);
    EXPECT_EQ(TexParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParam(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParam(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParam(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  }
  // Before any copy a texture holds the zero-filled creation buffer.
  GLBINDTEXTURE(GL_TEXTURE_2D, FrameBufferTextures[5]);
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 4);
  GLGETTEXIMAGE(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));
}

TEST_F(FrameBuffer_, ColourCopyShowsUpWhenTheTextureIsDrawn) {
  // Bottom half red, top half blue, a green square at the lower-left corner.
  GLCLEARCOLOR(0, 0, 0, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  FillRect(-1, -1, 1, 0, 1, 0, 0);
  FillRect(-1, 0, 1, 1, 0, 0, 1);
  // 0.05 of the -1..1 range is 20 pixels across and 15 up, so pixel (5, 5) lies well inside the
  // square.
  FillRect(-1, -1, -0.95f, -0.95f, 0, 1, 0);
  CopyFrameBuffer(0);
  EXPECT_TRUE(GLISENABLED(GL_TEXTURE_2D));
  EXPECT_EQ(Bound(), static_cast<GLint>(FrameBufferTextures[0]));
  EXPECT_EQ(LevelParam(GL_TEXTURE_WIDTH), 800);

  // Clearing to white removes the drawn scene, so the colours read below can only come from the
  // texture.
  GLCLEARCOLOR(1, 1, 1, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  DrawTextureFullScreen(FrameBufferTextures[0]);
  EXPECT_EQ(Rgb(TestReadPixel(400, 100)), 0x0000ffu);  // red below
  EXPECT_EQ(Rgb(TestReadPixel(400, 500)), 0xff0000u);  // blue above
  EXPECT_EQ(Rgb(TestReadPixel(5, 5)), 0x00ff00u);      // the first row is the bottom row

  // The other textures are untouched (still zero).
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  // The screen is white again before this draw, so black at the centre shows that the zero texels
  // were really drawn. No earlier test may copy into texture 1.
  DrawTextureFullScreen(FrameBufferTextures[1]);
  EXPECT_EQ(Rgb(TestReadPixel(400, 300)), 0u);
}

TEST_F(FrameBuffer_, DepthCopyMakesA512DepthTextureUntilTheNextColourCopy) {
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The copy redefines the same texture name with a new size and format; the colour copy below has
  // to undo both, which the depth size returning to 0 confirms.
  CopyDepthBuffer(2);
  EXPECT_EQ(Bound(), static_cast<GLint>(FrameBufferTextures[2]));
  EXPECT_EQ(LevelParam(GL_TEXTURE_WIDTH), 512);
  EXPECT_EQ(LevelParam(GL_TEXTURE_HEIGHT), 512);
  EXPECT_GT(LevelParam(GL_TEXTURE_DEPTH_SIZE), 0);
  CopyFrameBuffer(2);
  EXPECT_EQ(LevelParam(GL_TEXTURE_WIDTH), 800);
  EXPECT_EQ(LevelParam(GL_TEXTURE_HEIGHT), 600);
  EXPECT_EQ(LevelParam(GL_TEXTURE_DEPTH_SIZE), 0);
}

TEST_F(FrameBuffer_, IndicesOutsideTheEightAreIgnored) {
  GLuint other = 0;
  GLGENTEXTURES(1, &other);
  // A texture outside the eight is bound as a marker: an ignored index must leave it bound, and
  // the error check afterwards rules out a rejected GL call.
  GLBINDTEXTURE(GL_TEXTURE_2D, other);
  for (int32_t index : {-1, 8, 1000}) {
    CopyFrameBuffer(index);
    CopyDepthBuffer(index);
    EXPECT_EQ(Bound(), static_cast<GLint>(other)) << index;
  }
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
  GLDELETETEXTURES(1, &other);
}

TEST_F(FrameBuffer_, GlowTakesTheLowerLeftSquareOfTheSizeAtCopyTime) {
  // The creation size sets the block: 8 x 8 pixels of 4 bytes are the 256 bytes expected below.
  GlowSize = 8;
  g_labels.clear();
  g_real_memget = SYS_MemGet;
  SYS_MemGet = rec_memget;
  CreateGlowTexture();
  SYS_MemGet = g_real_memget;
  EXPECT_EQ(g_labels, std::vector<std::string>{"256: temporary texture data for glow "});
  ASSERT_NE(GlowTexture, 0u);
  EXPECT_EQ(Bound(), static_cast<GLint>(GlowTexture));
  EXPECT_EQ(LevelParam(GL_TEXTURE_WIDTH), 8);
  EXPECT_EQ(TexParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(TexParam(GL_TEXTURE_MAG_FILTER), GL_LINEAR);

  // Green lower-left 16 x 16 pixels (NDC 16 / 400 wide, 16 / 300 high) on red.
  GLCLEARCOLOR(1, 0, 0, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  FillRect(-1, -1, -1 + 16.0f / 400, -1 + 16.0f / 300, 0, 1, 0);
  // Changed after creation so that the copy must read the size anew and resize the texture from 8
  // to 16.
  GlowSize = 16;
  CopyGlow();
  EXPECT_EQ(Bound(), static_cast<GLint>(GlowTexture));
  EXPECT_EQ(LevelParam(GL_TEXTURE_WIDTH), 16);
  EXPECT_EQ(LevelParam(GL_TEXTURE_HEIGHT), 16);

  GLCLEAR(GL_COLOR_BUFFER_BIT);
  // The texture is stretched over the whole screen, so its middle lands on pixel (400, 300). A
  // copy of a larger area, say 64 x 64, would show red there, since green covers only the first 16
  // pixels each way.
  DrawTextureFullScreen(GlowTexture);
  EXPECT_EQ(Rgb(TestReadPixel(400, 300)), 0x00ff00u) << "only the green square was copied";
  // GlowSize is a global that outlives the test, so it goes back to the size used at creation.
  GlowSize = 8;
}

}  // namespace
